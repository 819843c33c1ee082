#pragma once
// Pictures written in the types of PictureType.h: the command-line render and the viewer's
// export. Plain C++.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

// A picture kept for a later write: a copy of the canvas and, encoded at once, the bytes of
// every type whose encoder reads the drawing pass (a row's ReadsDrawing: SVG), so that a pass
// in between (a resize while the export dialog is open) changes neither.
struct TKeptPicture {
  TRasterCanvas Canvas;
  std::vector<std::pair<TPictureType, std::vector<uint8_t>>> Drawings;
};
TKeptPicture KeepPicture(const TRasterCanvas& canvas);
// WritePicture of the kept picture: a type that reads the drawing from its kept bytes.
void WritePicture(TPictureType type, const TKeptPicture& picture, const std::string& path);
