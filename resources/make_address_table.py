#!/usr/bin/env python3
"""Writes resources/address.ini, the address table carried by the setup (UTF-16LE with a
byte-order mark, CR LF line ends). Edit the hosts or paths here and run the script again."""
import pathlib

DOWNLOAD_HOST = "download.vexmora.invalid"
PRODUCT_HOST = "www.vexmora.invalid"
LANGUAGES = ["Arabic", "Chinese", "ChineseTW", "English", "French", "German", "Indonesian",
             "Italian", "Japanese", "Korean", "Portuguese", "Russian", "Spanish", "Swedish",
             "Thai"]


def section(name, lang, pid_first=False):
    down = f"https://{DOWNLOAD_HOST}/vexmora/voxalune_setup_x64.exe"
    tail = f"&pid=96&lang={lang}" if pid_first else f"&lang={lang}&pid=96"
    return [
        f"[{name}]",
        f"STR_DOWN_URL={down}",
        f"STR_DOWN_URL_X64={down}",
        f"STR_LICENCE_URL=https://{PRODUCT_HOST}/producturl?key=license_agreement{tail}",
        f"STR_INSTALL_URL=https://{PRODUCT_HOST}/producturl?key=installed{tail}",
    ]


def main():
    lines = ["; Download and web addresses of the setup, per language.",
             "; [CommonUrl] holds the defaults; a language section overrides them."]
    lines += section("CommonUrl", "English")
    for lang in LANGUAGES:
        lines.append("")
        lines += section(lang, lang, pid_first=(lang == "Russian"))
    text = "\r\n".join(lines) + "\r\n"
    out = pathlib.Path(__file__).with_name("address.ini")
    out.write_bytes(b"\xff\xfe" + text.encode("utf-16-le"))


if __name__ == "__main__":
    main()
