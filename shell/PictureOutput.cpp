#include "shell/PictureOutput.h"

#include "platform/Bitmap.h"
#include "platform/PngEncoder.h"
#include "view/WireframeSvg.h"

TPictureEncoder PictureEncoder(TPictureType type, const TRasterCanvas& canvas) {
  switch (type) {
    case TPictureType::Png:
      return
          [&canvas](TByteSink& sink) { EncodePng(canvas, canvas.Width(), canvas.Height(), sink); };
    case TPictureType::Svg:
      return [&canvas](TByteSink& sink) { EncodeWireframeSvg(canvas, sink); };
    case TPictureType::Bmp:
      break;
  }
  return [&canvas](TByteSink& sink) { EncodeBmp(canvas, sink); };
}

void WritePicture(TPictureType type, const TRasterCanvas& canvas, const std::string& path) {
  // BMP and SVG fail only when the sink does, so a file written in place can take their
  // bytes as they come; PNG compresses, and libpng may fail part-way.
  const TPictureBytes bytes =
      type == TPictureType::Png ? TPictureBytes::Computed : TPictureBytes::FromMemory;
  SavePictureFile(path, PictureEncoder(type, canvas), bytes);
}
