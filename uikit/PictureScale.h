// Which picture of the skin a window draws at its scale. Every picture "name.png" of a skin
// may come with "name@2x.png" beside it: the same picture drawn at twice the size, for
// windows at scale 2 and above (GTK's scale factor). A window below scale 2, or a picture
// without a larger form, uses "name.png". Both are placed in the same rectangle of the
// skin's units, so the layout never depends on the scale.
#pragma once

#include <string>
#include <string_view>

namespace ui {

// The density of the pictures a window at `windowScale` draws: 2 from scale 2 up, else 1.
int PictureScaleFor(int windowScale);

// The name of the picture drawn at `scale` times the size of `name`: "img\\logo.png" gives
// "img\\logo@2x.png" at scale 2 (the marker goes before the extension of the last part, or
// at the end when it has none); scale 1 gives `name` itself.
std::wstring ScaledPictureName(std::wstring_view name, int scale);

}  // namespace ui
