#!/usr/bin/env python3
"""Generate language/text.ini, the localised text table of the installer.

The file is written as UTF-16 little-endian with a byte-order mark and CR LF
line ends.  Edit the texts here and run this script again; do not edit
text.ini by hand.

Tokens kept verbatim in every language:
  PRODUCT  replaced by the product name when the table is loaded
  BRAND    the maker's brand
  COLOR    the link colour, used by the markup {c COLOR}...{/c}
"""

import os

NBSP = "\u00a0"

KEYS = (
    "STR_INSTALL",
    "STR_BROWSE",
    "STR_LISENCE",
    "STR_CUSTOMIZE_INSTALL",
    "STR_INSTALL_PATH",
    "STR_SELECT_FOLDER",
    "STR_STORAGE",
    "STR_PATH_INVALID",
    "STR_INSTALLING",
    "STR_HIDE",
    "STR_MESSAGEBOX_TITLE",
    "STR_NETWORK_ERROR",
    "STR_OPERATE_TIP",
    "STR_SOFT_RUN",
    "STR_CLOSE_TIP1",
    "STR_CLOSE_TIP2",
    "STR_START",
)

# (section, texts in KEYS order, STR_MB value or None, key/value separator).
# Only a few sections carry their own size unit as STR_MB, written after the
# common keys.
LANGUAGES = [
    (
        "Arabic",
        [
            "تثبيت",
            "استعراض",
            "لقد قرأت {c COLOR}اتفاقية ترخيص BRAND{/c} وأوافق عليها",
            "تخصيص التثبيت",
            "مسار التثبيت",
            "اختر موقعًا لتثبيت البرنامج",
            "مساحة التخزين غير كافية. المساحة المطلوبة: ",
            "مسار التثبيت غير صالح.",
            "جارٍ التثبيت...",
            "إخفاء",
            "إعداد PRODUCT",
            "خطأ في الشبكة. يُرجى التحقق من إعدادات الشبكة.",
            "انقر فوق «إحباط» لإلغاء التثبيت، أو «إعادة المحاولة» للمحاولة"
            " مرة أخرى، أو «تجاهل» للتنزيل عبر المستعرض.",
            "برنامج PRODUCT قيد التشغيل حاليًا. ستؤدي متابعة التثبيت إلى إغلاق"
            " البرنامج إجباريًا. هل تريد بالتأكيد متابعة التثبيت؟",
            "هل تريد بالتأكيد الخروج؟",
            "جارٍ التثبيت. هل تريد بالتأكيد الخروج؟",
            "ابدأ" + NBSP + "الآن",
        ],
        "ميغابايت",
        "=",
    ),
    (
        "Chinese",
        [
            "安装",
            "浏览",
            "我已阅读并同意{c COLOR}BRAND 许可协议{/c}",
            "自定义安装",
            "安装路径",
            "选择程序的安装位置",
            "存储空间不足。所需空间：",
            "安装路径无效。",
            "正在安装...",
            "隐藏",
            "PRODUCT 安装程序",
            "网络错误，请检查网络设置。",
            "单击“中止”取消安装，单击“重试”再次尝试，或单击“忽略”通过浏览器下载。",
            "PRODUCT 正在运行。继续安装将强制退出该程序。确定要继续安装吗？",
            "确定要退出吗？",
            "正在安装，确定要退出吗？",
            "立即开始",
        ],
        None,
        "=",
    ),
    (
        "ChineseTW",
        [
            "安裝",
            "瀏覽",
            "我已閱讀並同意{c COLOR}BRAND 授權合約{/c}",
            "自訂安裝",
            "安裝路徑",
            "選擇程式的安裝位置",
            "儲存空間不足。所需空間：",
            "安裝路徑無效。",
            "正在安裝...",
            "隱藏",
            "PRODUCT 安裝程式",
            "網路錯誤，請檢查網路設定。",
            "按一下「中止」取消安裝，按一下「重試」再試一次，或按一下「略過」透過瀏覽器下載。",
            "PRODUCT 正在執行。繼續安裝將強制結束此程式。確定要繼續安裝嗎？",
            "確定要結束嗎？",
            "正在安裝，確定要結束嗎？",
            "立即開始",
        ],
        None,
        "=",
    ),
    (
        "English",
        [
            "Install",
            "Browse",
            "I've read and agreed to {c COLOR}BRAND License Agreement{/c}",
            "Customize Installation",
            "Installation Path",
            "Select a location to install the program",
            "Insuficient storage. Storage required: ",
            "The installation path is invalid.",
            "Installing...",
            "Hide",
            "PRODUCT Setup",
            "Network error. Please check your network settings.",
            "Click Abort to cancel installation, Retry to try again, or Ignore"
            " to download via browser.",
            "PRODUCT is running. Continuing installation will forcely quit the"
            " program. Are you sure to install?",
            "Are you sure you want to quit?",
            "Installation is in progress. Are you sure you want to quit?",
            "Start" + NBSP + "Now",
        ],
        None,
        "=",
    ),
    (
        "French",
        [
            "Installer",
            "Parcourir",
            "J'ai lu et j'accepte le {c COLOR}contrat de licence BRAND{/c}",
            "Personnaliser l'installation",
            "Chemin d'installation",
            "Sélectionnez l'emplacement d'installation du programme",
            "Espace de stockage insuffisant. Espace requis" + NBSP + ": ",
            "Le chemin d'installation n'est pas valide.",
            "Installation en cours...",
            "Masquer",
            "Installation de PRODUCT",
            "Erreur réseau. Veuillez vérifier vos paramètres réseau.",
            "Cliquez sur Abandonner pour annuler l'installation, sur Réessayer"
            " pour recommencer ou sur Ignorer pour télécharger via le"
            " navigateur.",
            "PRODUCT est en cours d'exécution. Si vous poursuivez"
            " l'installation, le programme sera fermé de force. Voulez-vous"
            " vraiment poursuivre l'installation" + NBSP + "?",
            "Voulez-vous vraiment quitter" + NBSP + "?",
            "L'installation est en cours. Voulez-vous vraiment quitter"
            + NBSP + "?",
            "Démarrer",
        ],
        None,
        "=",
    ),
    (
        "German",
        [
            "Installieren",
            "Durchsuchen",
            "{c COLOR}BRAND-Lizenzvereinbarung{/c} gelesen und akzeptiert",
            "Installation anpassen",
            "Installationspfad",
            "Wählen Sie einen Speicherort für die Installation des Programms aus",
            "Nicht genügend Speicherplatz. Benötigter Speicherplatz: ",
            "Der Installationspfad ist ungültig.",
            "Installation läuft...",
            "Ausblenden",
            "PRODUCT Setup",
            "Netzwerkfehler. Bitte überprüfen Sie Ihre Netzwerkeinstellungen.",
            "Klicken Sie auf „Abbrechen“, um die Installation abzubrechen, auf"
            " „Wiederholen“, um es erneut zu versuchen, oder auf „Ignorieren“,"
            " um über den Browser herunterzuladen.",
            "PRODUCT wird ausgeführt. Wenn Sie die Installation fortsetzen, wird"
            " das Programm zwangsweise beendet. Möchten Sie die Installation"
            " wirklich fortsetzen?",
            "Möchten Sie das Setup wirklich beenden?",
            "Die Installation läuft noch. Möchten Sie das Setup wirklich beenden?",
            "Jetzt" + NBSP + "starten",
        ],
        None,
        "=",
    ),
    (
        "Indonesian",
        [
            "Instal",
            "Telusuri",
            "Saya telah membaca dan menyetujui {c COLOR}Lisensi BRAND{/c}",
            "Kustomisasi Instalasi",
            "Jalur Instalasi",
            "Pilih lokasi untuk menginstal program",
            "Ruang penyimpanan tidak cukup. Ruang yang dibutuhkan: ",
            "Jalur instalasi tidak valid.",
            "Menginstal...",
            "Sembunyikan",
            "Penyiapan PRODUCT",
            "Kesalahan jaringan. Silakan periksa pengaturan jaringan Anda.",
            "Klik Batalkan untuk membatalkan instalasi, Coba Lagi untuk mencoba"
            " kembali, atau Abaikan untuk mengunduh melalui browser.",
            "PRODUCT sedang berjalan. Melanjutkan instalasi akan menutup paksa"
            " program tersebut. Apakah Anda yakin ingin melanjutkan instalasi?",
            "Apakah Anda yakin ingin keluar?",
            "Instalasi sedang berlangsung. Apakah Anda yakin ingin keluar?",
            "Mulai",
        ],
        "MB",
        " = ",
    ),
    (
        "Italian",
        [
            "Installa",
            "Sfoglia",
            "Ho letto e accetto il {c COLOR}Contratto di licenza BRAND{/c}",
            "Personalizza installazione",
            "Percorso installazione",
            "Seleziona il percorso in cui installare il programma",
            "Spazio di archiviazione insufficiente. Spazio richiesto: ",
            "Il percorso di installazione non è valido.",
            "Installazione in corso...",
            "Nascondi",
            "Installazione di PRODUCT",
            "Errore di rete. Controlla le impostazioni di rete.",
            "Fai clic su Interrompi per annullare l'installazione, su Riprova"
            " per riprovare o su Ignora per scaricare tramite il browser.",
            "PRODUCT è in esecuzione. Se prosegui con l'installazione, il"
            " programma verrà chiuso forzatamente. Vuoi davvero procedere con"
            " l'installazione?",
            "Vuoi davvero uscire?",
            "Installazione in corso. Vuoi davvero uscire?",
            "Avvia" + NBSP + "ora",
        ],
        None,
        "=",
    ),
    (
        "Japanese",
        [
            "インストール",
            "参照",
            "{c COLOR}BRAND使用許諾契約{/c}を読み、同意しました",
            "カスタムインストール",
            "インストール先",
            "プログラムのインストール先を選択してください",
            "ストレージの空き容量が不足しています。必要な容量：",
            "インストール先のパスが無効です。",
            "インストールしています...",
            "非表示",
            "PRODUCT セットアップ",
            "ネットワークエラーが発生しました。ネットワーク設定を確認してください。",
            "インストールを中止するには［中止］、再試行するには［再試行］、"
            "ブラウザーでダウンロードするには［無視］をクリックしてください。",
            "PRODUCT が実行中です。インストールを続行すると、プログラムは強制終了"
            "されます。インストールを続行してもよろしいですか？",
            "終了してもよろしいですか？",
            "インストール中です。終了してもよろしいですか？",
            "今すぐ開始",
        ],
        None,
        "=",
    ),
    (
        "Korean",
        [
            "설치",
            "찾아보기",
            "{c COLOR}BRAND 사용권 계약{/c}을 읽었으며 이에 동의합니다",
            "사용자 지정 설치",
            "설치 경로",
            "프로그램을 설치할 위치를 선택하십시오",
            "저장 공간이 부족합니다. 필요한 공간: ",
            "설치 경로가 올바르지 않습니다.",
            "설치 중...",
            "숨기기",
            "PRODUCT 설치",
            "네트워크 오류가 발생했습니다. 네트워크 설정을 확인하십시오.",
            "설치를 취소하려면 [중단], 다시 시도하려면 [다시 시도], 브라우저를"
            " 통해 다운로드하려면 [무시]를 클릭하십시오.",
            "PRODUCT 프로그램이 실행 중입니다. 설치를 계속하면 해당 프로그램이"
            " 강제로 종료됩니다. 계속 설치하시겠습니까?",
            "종료하시겠습니까?",
            "설치가 진행 중입니다. 종료하시겠습니까?",
            "지금" + NBSP + "시작",
        ],
        None,
        "=",
    ),
    (
        "Portuguese",
        [
            "Instalar",
            "Procurar",
            "Li e aceito o {c COLOR}Contrato de Licença BRAND{/c}",
            "Personalizar instalação",
            "Pasta de instalação",
            "Selecione uma localização para instalar o programa",
            "Espaço de armazenamento insuficiente. Espaço necessário: ",
            "O caminho de instalação é inválido.",
            "A instalar...",
            "Ocultar",
            "Instalação do PRODUCT",
            "Erro de rede. Verifique as definições de rede.",
            "Clique em Abortar para cancelar a instalação, em Repetir para"
            " tentar novamente ou em Ignorar para transferir através do"
            " browser.",
            "O PRODUCT está em execução. Se continuar a instalação, o programa"
            " será fechado à força. Tem a certeza de que pretende continuar a"
            " instalação?",
            "Tem a certeza de que pretende sair?",
            "A instalação está em curso. Tem a certeza de que pretende sair?",
            "Iniciar" + NBSP + "agora",
        ],
        None,
        "=",
    ),
    (
        "Russian",
        [
            "Установить",
            "Обзор",
            "Я прочитал(а) и принимаю {c COLOR}лицензию BRAND{/c}",
            "Выборочная установка",
            "Путь установки",
            "Выберите папку для установки программы",
            "Недостаточно свободного места. Требуется: ",
            "Недопустимый путь установки.",
            "Установка...",
            "Скрыть",
            "Установка PRODUCT",
            "Ошибка сети. Проверьте параметры сети.",
            "Нажмите «Прервать», чтобы отменить установку, «Повторить», чтобы"
            " попробовать снова, или «Пропустить», чтобы скачать через браузер.",
            "Программа PRODUCT запущена. При продолжении установки она будет"
            " принудительно закрыта. Вы действительно хотите продолжить"
            " установку?",
            "Вы действительно хотите выйти?",
            "Выполняется установка. Вы действительно хотите выйти?",
            "Запустить",
        ],
        "МБ",
        "=",
    ),
    (
        "Spanish",
        [
            "Instalar",
            "Examinar",
            "He leído y acepto el {c COLOR}Contrato de licencia de BRAND{/c}",
            "Instalación personalizada",
            "Ruta de instalación",
            "Seleccione una ubicación para instalar el programa",
            "Espacio de almacenamiento insuficiente. Espacio necesario: ",
            "La ruta de instalación no es válida.",
            "Instalando...",
            "Ocultar",
            "Instalación de PRODUCT",
            "Error de red. Compruebe la configuración de red.",
            "Haga clic en Anular para cancelar la instalación, en Reintentar"
            " para volver a intentarlo o en Omitir para descargar mediante el"
            " navegador.",
            "PRODUCT se está ejecutando. Si continúa con la instalación, el"
            " programa se cerrará de forma forzada. ¿Está seguro de que desea"
            " continuar con la instalación?",
            "¿Está seguro de que desea salir?",
            "La instalación está en curso. ¿Está seguro de que desea salir?",
            "Iniciar" + NBSP + "ahora",
        ],
        None,
        "=",
    ),
    (
        "Swedish",
        [
            "Installera",
            "Bläddra",
            "Jag har läst och godkänner {c COLOR}licensavtalet för BRAND{/c}",
            "Anpassad installation",
            "Installationssökväg",
            "Välj en plats där programmet ska installeras",
            "Otillräckligt lagringsutrymme. Utrymme som krävs: ",
            "Installationssökvägen är ogiltig.",
            "Installerar...",
            "Dölj",
            "Installationsprogram för PRODUCT",
            "Nätverksfel. Kontrollera dina nätverksinställningar.",
            "Klicka på Avbryt för att avbryta installationen, Försök igen för"
            " att försöka på nytt eller Ignorera för att ladda ned via"
            " webbläsaren.",
            "PRODUCT körs. Om du fortsätter installationen tvingas programmet"
            " att avslutas. Vill du verkligen fortsätta installationen?",
            "Vill du verkligen avsluta?",
            "Installationen pågår. Vill du verkligen avsluta?",
            "Starta" + NBSP + "nu",
        ],
        None,
        "=",
    ),
    (
        "Thai",
        [
            "ติดตั้ง",
            "เรียกดู",
            "ฉันได้อ่านและยอมรับ{c COLOR}ข้อตกลงสิทธิ์การใช้งานของ BRAND{/c}แล้ว",
            "กำหนดการติดตั้งเอง",
            "เส้นทางการติดตั้ง",
            "เลือกตำแหน่งที่จะติดตั้งโปรแกรม",
            "พื้นที่จัดเก็บไม่เพียงพอ พื้นที่ที่ต้องใช้: ",
            "เส้นทางการติดตั้งไม่ถูกต้อง",
            "กำลังติดตั้ง...",
            "ซ่อน",
            "ตัวติดตั้ง PRODUCT",
            "เกิดข้อผิดพลาดของเครือข่าย โปรดตรวจสอบการตั้งค่าเครือข่ายของคุณ",
            "คลิก “หยุด” เพื่อยกเลิกการติดตั้ง “ลองใหม่” เพื่อลองอีกครั้ง"
            " หรือ “ละเว้น” เพื่อดาวน์โหลดผ่านเบราว์เซอร์",
            "PRODUCT กำลังทำงานอยู่ การติดตั้งต่อจะบังคับปิดโปรแกรมนี้"
            " คุณแน่ใจหรือไม่ว่าต้องการติดตั้งต่อ",
            "คุณแน่ใจหรือไม่ว่าต้องการออก",
            "กำลังติดตั้ง คุณแน่ใจหรือไม่ว่าต้องการออก",
            "เริ่มเลย",
        ],
        None,
        "=",
    ),
]

# Keys added after the first table, in every section after the STR_MB unit.
ADDED_TEXTS = {
    "STR_INSTALL_FAILED": {
        "Arabic": "تعذّر بدء التثبيت. انقر فوق «إعادة المحاولة» للمحاولة مرة أخرى"
                  " أو «إلغاء» للخروج.",
        "Chinese": "无法启动安装程序。单击“重试”再试一次，或单击“取消”退出。",
        "ChineseTW": "無法啟動安裝程式。按一下「重試」再試一次，或按一下「取消」結束。",
        "English": "The installation could not be started. Click Retry to try again or"
                   " Cancel to quit.",
        "French": "Impossible de lancer l'installation. Cliquez sur Réessayer pour"
                  " recommencer ou sur Annuler pour quitter.",
        "German": "Die Installation konnte nicht gestartet werden. Klicken Sie auf"
                  " „Wiederholen“, um es erneut zu versuchen, oder auf „Abbrechen“,"
                  " um den Vorgang zu beenden.",
        "Indonesian": "Instalasi tidak dapat dimulai. Klik Coba Lagi untuk mencoba"
                      " kembali atau Batal untuk keluar.",
        "Italian": "Impossibile avviare l'installazione. Fai clic su Riprova per"
                   " riprovare o su Annulla per uscire.",
        "Japanese": "インストールを開始できませんでした。もう一度試すには［再試行］を、"
                    "終了するには［キャンセル］をクリックしてください。",
        "Korean": "설치를 시작할 수 없습니다. 다시 시도하려면 [다시 시도]를,"
                  " 종료하려면 [취소]를 클릭하십시오.",
        "Portuguese": "Não foi possível iniciar a instalação. Clique em Repetir para"
                      " tentar novamente ou em Cancelar para sair.",
        "Russian": "Не удалось запустить установку. Нажмите «Повторить», чтобы"
                   " попробовать снова, или «Отмена», чтобы выйти.",
        "Spanish": "No se pudo iniciar la instalación. Haga clic en Reintentar para"
                   " volver a intentarlo o en Cancelar para salir.",
        "Swedish": "Installationen kunde inte startas. Klicka på Försök igen för att"
                   " försöka på nytt eller på Avbryt för att avsluta.",
        "Thai": "ไม่สามารถเริ่มการติดตั้งได้ คลิก ลองใหม่ เพื่อลองอีกครั้ง"
                " หรือ ยกเลิก เพื่อออก",
    },
}


# Names that screen readers announce for the window's image-only controls. "{n}" in
# STR_ACC_BANNER is the number of the banner (1 to 10).
ADDED_TEXTS.update({
    "STR_ACC_MINIMIZE": {
        "Arabic": "تصغير", "Chinese": "最小化", "ChineseTW": "最小化", "English": "Minimize",
        "French": "Réduire", "German": "Minimieren", "Indonesian": "Minimalkan",
        "Italian": "Riduci a icona", "Japanese": "最小化", "Korean": "최소화",
        "Portuguese": "Minimizar", "Russian": "Свернуть", "Spanish": "Minimizar",
        "Swedish": "Minimera", "Thai": "ย่อเล็กสุด",
    },
    "STR_ACC_CLOSE": {
        "Arabic": "إغلاق", "Chinese": "关闭", "ChineseTW": "關閉", "English": "Close",
        "French": "Fermer", "German": "Schließen", "Indonesian": "Tutup", "Italian": "Chiudi",
        "Japanese": "閉じる", "Korean": "닫기", "Portuguese": "Fechar", "Russian": "Закрыть",
        "Spanish": "Cerrar", "Swedish": "Stäng", "Thai": "ปิด",
    },
    "STR_ACC_BANNER": {
        "Arabic": "اللافتة {n}", "Chinese": "横幅 {n}", "ChineseTW": "橫幅 {n}",
        "English": "Banner {n}", "French": "Bannière {n}", "German": "Banner {n}",
        "Indonesian": "Banner {n}", "Italian": "Banner {n}", "Japanese": "バナー {n}",
        "Korean": "배너 {n}", "Portuguese": "Banner {n}", "Russian": "Баннер {n}",
        "Spanish": "Banner {n}", "Swedish": "Banner {n}", "Thai": "แบนเนอร์ {n}",
    },
})

# The installer ran but left no complete installation (a failure status, or no product
# executable), and Start could not launch the installed product.
ADDED_TEXTS["STR_INSTALL_INCOMPLETE"] = {
    "Arabic": "لم يكتمل التثبيت. انقر فوق «إعادة المحاولة» لتشغيله مرة أخرى أو"
              " «إلغاء» للخروج.",
    "Chinese": "安装未完成。单击“重试”重新运行安装，或单击“取消”退出。",
    "ChineseTW": "安裝未完成。按一下「重試」重新執行安裝，或按一下「取消」結束。",
    "English": "The installation did not complete. Click Retry to run it again or"
               " Cancel to quit.",
    "French": "L'installation n'a pas abouti. Cliquez sur Réessayer pour la relancer"
              " ou sur Annuler pour quitter.",
    "German": "Die Installation wurde nicht abgeschlossen. Klicken Sie auf"
              " „Wiederholen“, um sie erneut auszuführen, oder auf „Abbrechen“, um den"
              " Vorgang zu beenden.",
    "Indonesian": "Instalasi tidak selesai. Klik Coba Lagi untuk menjalankannya"
                  " kembali atau Batal untuk keluar.",
    "Italian": "L'installazione non è stata completata. Fai clic su Riprova per"
               " eseguirla di nuovo o su Annulla per uscire.",
    "Japanese": "インストールが完了しませんでした。もう一度実行するには［再試行］を、"
                "終了するには［キャンセル］をクリックしてください。",
    "Korean": "설치가 완료되지 않았습니다. 다시 실행하려면 [다시 시도]를,"
              " 종료하려면 [취소]를 클릭하십시오.",
    "Portuguese": "A instalação não foi concluída. Clique em Repetir para executá-la"
                  " novamente ou em Cancelar para sair.",
    "Russian": "Установка не завершена. Нажмите «Повторить», чтобы запустить её"
               " снова, или «Отмена», чтобы выйти.",
    "Spanish": "La instalación no se completó. Haga clic en Reintentar para"
               " ejecutarla de nuevo o en Cancelar para salir.",
    "Swedish": "Installationen slutfördes inte. Klicka på Försök igen för att köra"
               " den igen eller på Avbryt för att avsluta.",
    "Thai": "การติดตั้งไม่เสร็จสมบูรณ์ คลิก ลองใหม่ เพื่อเรียกใช้อีกครั้ง"
            " หรือ ยกเลิก เพื่อออก",
}
ADDED_TEXTS["STR_START_FAILED"] = {
    "Arabic": "تعذّر تشغيل PRODUCT.",
    "Chinese": "无法启动 PRODUCT。",
    "ChineseTW": "無法啟動 PRODUCT。",
    "English": "PRODUCT could not be started.",
    "French": "Impossible de démarrer PRODUCT.",
    "German": "PRODUCT konnte nicht gestartet werden.",
    "Indonesian": "PRODUCT tidak dapat dijalankan.",
    "Italian": "Impossibile avviare PRODUCT.",
    "Japanese": "PRODUCT を起動できませんでした。",
    "Korean": "PRODUCT을(를) 시작할 수 없습니다.",
    "Portuguese": "Não foi possível iniciar PRODUCT.",
    "Russian": "Не удалось запустить PRODUCT.",
    "Spanish": "No se pudo iniciar PRODUCT.",
    "Swedish": "PRODUCT kunde inte startas.",
    "Thai": "ไม่สามารถเริ่ม PRODUCT ได้",
}


# Message-box buttons, in the order of BUTTON_KEYS. The box texts that name a button
# (STR_OPERATE_TIP, STR_INSTALL_FAILED, STR_VERIFY_FAILED) use these same words.
BUTTON_KEYS = ("STR_BUTTON_OK", "STR_BUTTON_CANCEL", "STR_BUTTON_YES", "STR_BUTTON_NO",
               "STR_BUTTON_ABORT", "STR_BUTTON_RETRY", "STR_BUTTON_IGNORE")
BUTTON_WORDS = {
    "Arabic": ("موافق", "إلغاء", "نعم", "لا", "إحباط", "إعادة المحاولة", "تجاهل"),
    "Chinese": ("确定", "取消", "是", "否", "中止", "重试", "忽略"),
    "ChineseTW": ("確定", "取消", "是", "否", "中止", "重試", "略過"),
    "English": ("OK", "Cancel", "Yes", "No", "Abort", "Retry", "Ignore"),
    "French": ("OK", "Annuler", "Oui", "Non", "Abandonner", "Réessayer", "Ignorer"),
    "German": ("OK", "Abbrechen", "Ja", "Nein", "Abbrechen", "Wiederholen", "Ignorieren"),
    "Indonesian": ("OK", "Batal", "Ya", "Tidak", "Batalkan", "Coba Lagi", "Abaikan"),
    "Italian": ("OK", "Annulla", "Sì", "No", "Interrompi", "Riprova", "Ignora"),
    "Japanese": ("OK", "キャンセル", "はい", "いいえ", "中止", "再試行", "無視"),
    "Korean": ("확인", "취소", "예", "아니요", "중단", "다시 시도", "무시"),
    "Portuguese": ("OK", "Cancelar", "Sim", "Não", "Abortar", "Repetir", "Ignorar"),
    "Russian": ("ОК", "Отмена", "Да", "Нет", "Прервать", "Повторить", "Пропустить"),
    "Spanish": ("Aceptar", "Cancelar", "Sí", "No", "Anular", "Reintentar", "Omitir"),
    "Swedish": ("OK", "Avbryt", "Ja", "Nej", "Avbryt", "Försök igen", "Ignorera"),
    "Thai": ("ตกลง", "ยกเลิก", "ใช่", "ไม่ใช่", "หยุด", "ลองใหม่", "ละเว้น"),
}
for _index, _key in enumerate(BUTTON_KEYS):
    ADDED_TEXTS[_key] = {section: words[_index] for section, words in BUTTON_WORDS.items()}

ADDED_TEXTS["STR_VERIFY_FAILED"] = {
    "Arabic": "تعذّر التحقق من المثبّت الذي تم تنزيله. انقر فوق «إعادة المحاولة»"
              " لتنزيله مرة أخرى.",
    "Chinese": "无法验证已下载的安装程序。单击“重试”重新下载。",
    "ChineseTW": "無法驗證已下載的安裝程式。按一下「重試」重新下載。",
    "English": "The downloaded installer could not be verified. Click Retry to download"
               " it again.",
    "French": "Impossible de vérifier le programme d'installation téléchargé. Cliquez sur"
              " Réessayer pour le télécharger à nouveau.",
    "German": "Das heruntergeladene Installationsprogramm konnte nicht überprüft werden."
              " Klicken Sie auf „Wiederholen“, um es erneut herunterzuladen.",
    "Indonesian": "Penginstal yang diunduh tidak dapat diverifikasi. Klik Coba Lagi untuk"
                  " mengunduhnya kembali.",
    "Italian": "Impossibile verificare il programma di installazione scaricato. Fai clic su"
               " Riprova per scaricarlo di nuovo.",
    "Japanese": "ダウンロードしたインストーラーを検証できませんでした。もう一度ダウンロードするには"
                "［再試行］をクリックしてください。",
    "Korean": "다운로드한 설치 프로그램을 확인할 수 없습니다. 다시 다운로드하려면 [다시 시도]를"
              " 클릭하십시오.",
    "Portuguese": "Não foi possível verificar o programa de instalação transferido. Clique em"
                  " Repetir para o transferir novamente.",
    "Russian": "Не удалось проверить загруженный установщик. Нажмите «Повторить», чтобы"
               " скачать его снова.",
    "Spanish": "No se pudo comprobar el instalador descargado. Haga clic en Reintentar para"
               " volver a descargarlo.",
    "Swedish": "Det nedladdade installationsprogrammet kunde inte verifieras. Klicka på"
               " Försök igen för att ladda ned det på nytt.",
    "Thai": "ไม่สามารถตรวจสอบตัวติดตั้งที่ดาวน์โหลดมาได้ คลิก ลองใหม่ เพื่อดาวน์โหลดอีกครั้ง",
}

# Why something failed: a line below the text of the network-error, signature and
# installation boxes. "{n}" is the server's status or the installer's exit status.
REASON_KEYS = ("STR_REASON_NAME", "STR_REASON_CONNECT", "STR_REASON_PROXY",
               "STR_REASON_PROXY_AUTH", "STR_REASON_CERT_TRUST", "STR_REASON_CERT_DATE",
               "STR_REASON_CERT_HOST", "STR_REASON_SECURE", "STR_REASON_SERVER",
               "STR_REASON_ANSWER", "STR_REASON_CHANGED", "STR_REASON_STALLED",
               "STR_REASON_DISK_FULL", "STR_REASON_FOLDER", "STR_REASON_SIGNATURE",
               "STR_REASON_INSTALLER", "STR_REASON_INSTALLER_ENDED")
REASON_TEXTS = {
    "Arabic": (
        "تعذّر العثور على اسم الخادم.",
        "فشل الاتصال بالخادم.",
        "تعذّر الوصول إلى الخادم الوكيل.",
        "يطلب الخادم الوكيل اسم مستخدم وكلمة مرور.",
        "شهادة الأمان الخاصة بالخادم غير موثوق بها.",
        "شهادة الأمان الخاصة بالخادم منتهية الصلاحية أو غير صالحة بعد. تحقق من تاريخ"
        " الكمبيوتر ووقته.",
        "شهادة الأمان الخاصة بالخادم تخص موقعًا آخر.",
        "تعذّر إنشاء اتصال آمن بالخادم.",
        "رفض الخادم الملف (الخطأ {n}).",
        "أرسل الخادم ردًا يتعذّر استخدامه.",
        "تغيّر الملف على الخادم أثناء التنزيل.",
        "توقف تقدّم التنزيل لفترة طويلة جدًا.",
        "القرص ممتلئ.",
        "تتعذّر الكتابة في مجلد التنزيل.",
        "تم رفض توقيع المثبّت.",
        "انتهى المثبّت برمز الخطأ {n}.",
        "انتهى المثبّت قبل أن يكتمل.",
    ),
    "Chinese": (
        "找不到服务器名称。",
        "与服务器的连接失败。",
        "无法访问代理服务器。",
        "代理服务器要求输入用户名和密码。",
        "服务器的安全证书不受信任。",
        "服务器的安全证书已过期或尚未生效。请检查计算机的日期和时间。",
        "服务器的安全证书属于其他网站。",
        "无法与服务器建立安全连接。",
        "服务器拒绝提供文件（错误 {n}）。",
        "服务器返回的响应无法使用。",
        "下载期间服务器上的文件已更改。",
        "下载长时间没有进展。",
        "磁盘已满。",
        "无法写入下载文件夹。",
        "安装程序的签名被拒绝。",
        "安装程序已结束，错误代码为 {n}。",
        "安装程序在完成之前已结束。",
    ),
    "ChineseTW": (
        "找不到伺服器名稱。",
        "與伺服器的連線失敗。",
        "無法連線到 Proxy 伺服器。",
        "Proxy 伺服器要求輸入使用者名稱和密碼。",
        "伺服器的安全性憑證不受信任。",
        "伺服器的安全性憑證已過期或尚未生效。請檢查電腦的日期和時間。",
        "伺服器的安全性憑證屬於其他網站。",
        "無法與伺服器建立安全連線。",
        "伺服器拒絕提供檔案（錯誤 {n}）。",
        "伺服器傳回的回應無法使用。",
        "下載期間伺服器上的檔案已變更。",
        "下載長時間沒有進度。",
        "磁碟已滿。",
        "無法寫入下載資料夾。",
        "安裝程式的簽章遭到拒絕。",
        "安裝程式已結束，錯誤碼為 {n}。",
        "安裝程式在完成前就已結束。",
    ),
    "English": (
        "The server's name could not be found.",
        "The connection to the server failed.",
        "The proxy server cannot be reached.",
        "The proxy server asks for a user name and password.",
        "The server's security certificate is not trusted.",
        "The server's security certificate has expired or is not yet valid. Check your"
        " computer's date and time.",
        "The server's security certificate belongs to another website.",
        "No secure connection to the server could be made.",
        "The server refused the file (error {n}).",
        "The server sent an answer that cannot be used.",
        "The file changed on the server during the download.",
        "The download has made no progress for too long.",
        "The disk is full.",
        "The download folder cannot be written to.",
        "The installer's signature was refused.",
        "The installer ended with error code {n}.",
        "The installer stopped before it finished.",
    ),
    "French": (
        "Le nom du serveur est introuvable.",
        "La connexion au serveur a échoué.",
        "Le serveur proxy est inaccessible.",
        "Le serveur proxy demande un nom d'utilisateur et un mot de passe.",
        "Le certificat de sécurité du serveur n'est pas approuvé.",
        "Le certificat de sécurité du serveur a expiré ou n'est pas encore valide. Vérifiez"
        " la date et l'heure de votre ordinateur.",
        "Le certificat de sécurité du serveur appartient à un autre site web.",
        "Impossible d'établir une connexion sécurisée avec le serveur.",
        "Le serveur a refusé le fichier (erreur {n}).",
        "Le serveur a envoyé une réponse inutilisable.",
        "Le fichier a été modifié sur le serveur pendant le téléchargement.",
        "Le téléchargement ne progresse plus depuis trop longtemps.",
        "Le disque est plein.",
        "Impossible d'écrire dans le dossier de téléchargement.",
        "La signature du programme d'installation a été refusée.",
        "Le programme d'installation s'est terminé avec le code d'erreur {n}.",
        "Le programme d'installation s'est arrêté avant la fin.",
    ),
    "German": (
        "Der Servername wurde nicht gefunden.",
        "Die Verbindung zum Server ist fehlgeschlagen.",
        "Der Proxyserver ist nicht erreichbar.",
        "Der Proxyserver verlangt einen Benutzernamen und ein Kennwort.",
        "Das Sicherheitszertifikat des Servers ist nicht vertrauenswürdig.",
        "Das Sicherheitszertifikat des Servers ist abgelaufen oder noch nicht gültig."
        " Überprüfen Sie Datum und Uhrzeit Ihres Computers.",
        "Das Sicherheitszertifikat des Servers gehört zu einer anderen Website.",
        "Es konnte keine sichere Verbindung zum Server hergestellt werden.",
        "Der Server hat die Datei verweigert (Fehler {n}).",
        "Der Server hat eine unbrauchbare Antwort gesendet.",
        "Die Datei wurde während des Downloads auf dem Server geändert.",
        "Der Download kommt seit zu langer Zeit nicht voran.",
        "Der Datenträger ist voll.",
        "In den Downloadordner kann nicht geschrieben werden.",
        "Die Signatur des Installationsprogramms wurde abgelehnt.",
        "Das Installationsprogramm wurde mit dem Fehlercode {n} beendet.",
        "Das Installationsprogramm wurde vorzeitig beendet.",
    ),
    "Indonesian": (
        "Nama server tidak dapat ditemukan.",
        "Koneksi ke server gagal.",
        "Server proxy tidak dapat dijangkau.",
        "Server proxy meminta nama pengguna dan kata sandi.",
        "Sertifikat keamanan server tidak tepercaya.",
        "Sertifikat keamanan server telah kedaluwarsa atau belum berlaku. Periksa tanggal"
        " dan waktu komputer Anda.",
        "Sertifikat keamanan server milik situs web lain.",
        "Koneksi aman ke server tidak dapat dibuat.",
        "Server menolak file (kesalahan {n}).",
        "Server mengirim respons yang tidak dapat digunakan.",
        "File di server berubah selama pengunduhan.",
        "Pengunduhan tidak mengalami kemajuan terlalu lama.",
        "Disk penuh.",
        "Folder unduhan tidak dapat ditulisi.",
        "Tanda tangan penginstal ditolak.",
        "Penginstal berakhir dengan kode kesalahan {n}.",
        "Penginstal berhenti sebelum selesai.",
    ),
    "Italian": (
        "Impossibile trovare il nome del server.",
        "La connessione al server non è riuscita.",
        "Impossibile raggiungere il server proxy.",
        "Il server proxy richiede un nome utente e una password.",
        "Il certificato di sicurezza del server non è attendibile.",
        "Il certificato di sicurezza del server è scaduto o non è ancora valido. Controlla"
        " la data e l'ora del computer.",
        "Il certificato di sicurezza del server appartiene a un altro sito web.",
        "Impossibile stabilire una connessione sicura con il server.",
        "Il server ha rifiutato il file (errore {n}).",
        "Il server ha inviato una risposta non utilizzabile.",
        "Il file è stato modificato sul server durante il download.",
        "Il download non avanza da troppo tempo.",
        "Il disco è pieno.",
        "Impossibile scrivere nella cartella di download.",
        "La firma del programma di installazione è stata rifiutata.",
        "Il programma di installazione è terminato con il codice di errore {n}.",
        "Il programma di installazione si è interrotto prima di finire.",
    ),
    "Japanese": (
        "サーバー名が見つかりませんでした。",
        "サーバーへの接続に失敗しました。",
        "プロキシ サーバーに接続できません。",
        "プロキシ サーバーがユーザー名とパスワードを要求しています。",
        "サーバーのセキュリティ証明書は信頼されていません。",
        "サーバーのセキュリティ証明書は有効期限が切れているか、まだ有効ではありません。"
        "コンピューターの日付と時刻を確認してください。",
        "サーバーのセキュリティ証明書は別の Web サイトのものです。",
        "サーバーとの安全な接続を確立できませんでした。",
        "サーバーがファイルを拒否しました (エラー {n})。",
        "サーバーから使用できない応答が返されました。",
        "ダウンロード中にサーバー上のファイルが変更されました。",
        "ダウンロードが長い間進んでいません。",
        "ディスクがいっぱいです。",
        "ダウンロード フォルダーに書き込めません。",
        "インストーラーの署名が拒否されました。",
        "インストーラーはエラー コード {n} で終了しました。",
        "インストーラーは完了する前に終了しました。",
    ),
    "Korean": (
        "서버 이름을 찾을 수 없습니다.",
        "서버에 연결하지 못했습니다.",
        "프록시 서버에 연결할 수 없습니다.",
        "프록시 서버에서 사용자 이름과 암호를 요구합니다.",
        "서버의 보안 인증서를 신뢰할 수 없습니다.",
        "서버의 보안 인증서가 만료되었거나 아직 유효하지 않습니다. 컴퓨터의 날짜와"
        " 시간을 확인하십시오.",
        "서버의 보안 인증서가 다른 웹 사이트의 것입니다.",
        "서버와 보안 연결을 설정할 수 없습니다.",
        "서버에서 파일을 거부했습니다(오류 {n}).",
        "서버에서 사용할 수 없는 응답을 보냈습니다.",
        "다운로드하는 동안 서버의 파일이 변경되었습니다.",
        "다운로드가 너무 오랫동안 진행되지 않았습니다.",
        "디스크가 가득 찼습니다.",
        "다운로드 폴더에 쓸 수 없습니다.",
        "설치 프로그램의 서명이 거부되었습니다.",
        "설치 프로그램이 오류 코드 {n}(으)로 종료되었습니다.",
        "설치 프로그램이 완료되기 전에 종료되었습니다.",
    ),
    "Portuguese": (
        "Não foi possível encontrar o nome do servidor.",
        "A ligação ao servidor falhou.",
        "Não é possível contactar o servidor proxy.",
        "O servidor proxy pede um nome de utilizador e uma palavra-passe.",
        "O certificado de segurança do servidor não é fidedigno.",
        "O certificado de segurança do servidor expirou ou ainda não é válido. Verifique a"
        " data e a hora do computador.",
        "O certificado de segurança do servidor pertence a outro site.",
        "Não foi possível estabelecer uma ligação segura ao servidor.",
        "O servidor recusou o ficheiro (erro {n}).",
        "O servidor enviou uma resposta que não pode ser utilizada.",
        "O ficheiro foi alterado no servidor durante a transferência.",
        "A transferência não avança há demasiado tempo.",
        "O disco está cheio.",
        "Não é possível escrever na pasta de transferência.",
        "A assinatura do programa de instalação foi recusada.",
        "O programa de instalação terminou com o código de erro {n}.",
        "O programa de instalação parou antes de concluir.",
    ),
    "Russian": (
        "Не удалось найти имя сервера.",
        "Не удалось подключиться к серверу.",
        "Прокси-сервер недоступен.",
        "Прокси-сервер запрашивает имя пользователя и пароль.",
        "Сертификат безопасности сервера не является доверенным.",
        "Срок действия сертификата безопасности сервера истёк или ещё не начался."
        " Проверьте дату и время на компьютере.",
        "Сертификат безопасности сервера принадлежит другому сайту.",
        "Не удалось установить защищённое соединение с сервером.",
        "Сервер отказал в выдаче файла (ошибка {n}).",
        "Сервер прислал ответ, который невозможно использовать.",
        "Файл на сервере изменился во время загрузки.",
        "Загрузка слишком долго не продвигается.",
        "Диск заполнен.",
        "Не удаётся выполнить запись в папку загрузки.",
        "Подпись установщика отклонена.",
        "Установщик завершился с кодом ошибки {n}.",
        "Установщик завершился, не закончив работу.",
    ),
    "Spanish": (
        "No se encontró el nombre del servidor.",
        "No se pudo conectar con el servidor.",
        "No se puede acceder al servidor proxy.",
        "El servidor proxy solicita un nombre de usuario y una contraseña.",
        "El certificado de seguridad del servidor no es de confianza.",
        "El certificado de seguridad del servidor ha caducado o todavía no es válido."
        " Compruebe la fecha y la hora del equipo.",
        "El certificado de seguridad del servidor pertenece a otro sitio web.",
        "No se pudo establecer una conexión segura con el servidor.",
        "El servidor rechazó el archivo (error {n}).",
        "El servidor envió una respuesta que no se puede usar.",
        "El archivo cambió en el servidor durante la descarga.",
        "La descarga lleva demasiado tiempo sin avanzar.",
        "El disco está lleno.",
        "No se puede escribir en la carpeta de descarga.",
        "Se rechazó la firma del instalador.",
        "El instalador terminó con el código de error {n}.",
        "El instalador se detuvo antes de terminar.",
    ),
    "Swedish": (
        "Servernamnet kunde inte hittas.",
        "Anslutningen till servern misslyckades.",
        "Det går inte att nå proxyservern.",
        "Proxyservern kräver ett användarnamn och ett lösenord.",
        "Serverns säkerhetscertifikat är inte betrott.",
        "Serverns säkerhetscertifikat har gått ut eller är inte giltigt ännu. Kontrollera"
        " datorns datum och tid.",
        "Serverns säkerhetscertifikat tillhör en annan webbplats.",
        "Det gick inte att upprätta en säker anslutning till servern.",
        "Servern nekade filen (fel {n}).",
        "Servern skickade ett svar som inte kan användas.",
        "Filen ändrades på servern under nedladdningen.",
        "Nedladdningen har inte gått framåt på för lång tid.",
        "Disken är full.",
        "Det går inte att skriva till nedladdningsmappen.",
        "Installationsprogrammets signatur avvisades.",
        "Installationsprogrammet avslutades med felkod {n}.",
        "Installationsprogrammet avslutades innan det var klart.",
    ),
    "Thai": (
        "ไม่พบชื่อเซิร์ฟเวอร์",
        "การเชื่อมต่อกับเซิร์ฟเวอร์ล้มเหลว",
        "ไม่สามารถติดต่อพร็อกซีเซิร์ฟเวอร์ได้",
        "พร็อกซีเซิร์ฟเวอร์ต้องการชื่อผู้ใช้และรหัสผ่าน",
        "ใบรับรองความปลอดภัยของเซิร์ฟเวอร์ไม่น่าเชื่อถือ",
        "ใบรับรองความปลอดภัยของเซิร์ฟเวอร์หมดอายุแล้วหรือยังไม่มีผล"
        " โปรดตรวจสอบวันที่และเวลาของคอมพิวเตอร์",
        "ใบรับรองความปลอดภัยของเซิร์ฟเวอร์เป็นของเว็บไซต์อื่น",
        "ไม่สามารถสร้างการเชื่อมต่อที่ปลอดภัยกับเซิร์ฟเวอร์ได้",
        "เซิร์ฟเวอร์ปฏิเสธไฟล์ (ข้อผิดพลาด {n})",
        "เซิร์ฟเวอร์ส่งการตอบกลับที่ไม่สามารถใช้ได้",
        "ไฟล์บนเซิร์ฟเวอร์มีการเปลี่ยนแปลงระหว่างการดาวน์โหลด",
        "การดาวน์โหลดไม่มีความคืบหน้านานเกินไป",
        "ดิสก์เต็ม",
        "ไม่สามารถเขียนลงในโฟลเดอร์ดาวน์โหลดได้",
        "ลายเซ็นของตัวติดตั้งถูกปฏิเสธ",
        "ตัวติดตั้งสิ้นสุดการทำงานด้วยรหัสข้อผิดพลาด {n}",
        "ตัวติดตั้งหยุดทำงานก่อนเสร็จสิ้น",
    ),
}
for _section, _texts in REASON_TEXTS.items():
    if len(_texts) != len(REASON_KEYS):
        raise ValueError(f"[{_section}] has {len(_texts)} reasons, expected {len(REASON_KEYS)}")
for _index, _key in enumerate(REASON_KEYS):
    ADDED_TEXTS[_key] = {section: texts[_index] for section, texts in REASON_TEXTS.items()}


def build_lines():
    lines = []
    for index, (section, texts, unit, sep) in enumerate(LANGUAGES):
        if len(texts) != len(KEYS):
            raise ValueError(f"[{section}] has {len(texts)} texts, "
                             f"expected {len(KEYS)}")
        if index:
            lines.append("")
        lines.append(f"[{section}]")
        pairs = list(zip(KEYS, texts))
        if unit is not None:
            pairs.append(("STR_MB", unit))
        for key, by_section in ADDED_TEXTS.items():
            if section not in by_section:
                raise ValueError(f"[{section}] has no {key}")
            pairs.append((key, by_section[section]))
        for key, value in pairs:
            if "\r" in value or "\n" in value:
                raise ValueError(f"[{section}] {key} spans several lines")
            lines.append(f"{key}{sep}{value}")
    sections = {section for section, _, _, _ in LANGUAGES}
    for key, by_section in ADDED_TEXTS.items():
        unknown = set(by_section) - sections
        if unknown:
            raise ValueError(f"{key} names unknown sections {sorted(unknown)}")
    return lines


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "text.ini")
    text = "\ufeff" + "".join(line + "\r\n" for line in build_lines())
    with open(path, "wb") as out:
        out.write(text.encode("utf-16-le"))


if __name__ == "__main__":
    main()
