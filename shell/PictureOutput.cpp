#include "shell/PictureOutput.h"

TPictureEncoder PictureEncoder(TPictureType type, const TRasterCanvas& canvas) {
  return [&canvas, encode = PictureTypeRow(type).Encode](TByteSink& sink) { encode(canvas, sink); };
}

void WritePicture(TPictureType type, const TRasterCanvas& canvas, const std::string& path) {
  SavePictureFile(path, PictureEncoder(type, canvas), PictureTypeRow(type).Bytes);
}
