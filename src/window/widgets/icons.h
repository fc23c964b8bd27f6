#pragma once
// The icons of the file browser and the service panel, each with images for a screen at twice
// the scale and more: the style's folder images for a folder, open or closed, and its file
// image; a drive drawn at whatever size it is shown (the style draws one only at 16 pixels).
#include <QIcon>

namespace brevandt {

QIcon FolderIcon(bool open);
QIcon FileIcon();
QIcon DriveIcon();

}  // namespace brevandt
