#pragma once
// Pictures written in the types of PictureType.h: the command-line render and the viewer's
// export. Plain C++.

#include <string>

#include "platform/PictureFile.h"
#include "platform/RasterCanvas.h"
#include "shell/PictureType.h"

// The encoder of the picture of canvas (its whole size) as the type (its row's Encode): BMP
// and PNG from its pixels, read in place; SVG from the lines of the last drawing pass that
// drew on it (WireframeSvg.h). The canvas must outlive the encoder.
TPictureEncoder PictureEncoder(TPictureType type, const TRasterCanvas& canvas);

// Writes that picture to path by the rules of SavePictureFile ('-' is an ordinary name
// here). Raises what saving raises ("Cannot create file %s", "Stream write error") and what
// the encoders raise; a failed write leaves no partial file.
void WritePicture(TPictureType type, const TRasterCanvas& canvas, const std::string& path);
