/*
 * Pairs each picture type's encoder, taken from its table row, with the file writer. A live canvas
 * is encoded during the save, while a kept picture supplies bytes encoded earlier or falls back to
 * its copied canvas.
 */
#include "shell/PictureOutput.h"

#include "platform/ByteSink.h"

TPictureEncoder PictureEncoder(TPictureType type, const TRasterCanvas& canvas) {
  return [&canvas, encode = PictureTypeRow(type).Encode](TByteSink& sink) { encode(canvas, sink); };
}

void WritePicture(TPictureType type, const TRasterCanvas& canvas, const std::string& path) {
  SavePictureFile(path, PictureEncoder(type, canvas), PictureTypeRow(type).Bytes);
}

TKeptPicture KeepPicture(const TRasterCanvas& canvas) {
  TKeptPicture kept{canvas, {}};
  for (const TPictureTypeRow& row : PictureTypes()) {
    // The other types need only pixels, which the copied canvas holds, so they are encoded when
    // written.
    if (!row.ReadsDrawing) continue;
    TMemorySink bytes;
    row.Encode(canvas, bytes);
    kept.Drawings.emplace_back(row.Type, std::move(bytes.Bytes));
  }
  return kept;
}

void WritePicture(TPictureType type, const TKeptPicture& picture, const std::string& path) {
  for (const auto& drawing : picture.Drawings) {
    if (drawing.first != type) continue;
    const std::vector<uint8_t>& bytes = drawing.second;
    // The lambda refers to the kept bytes without copying them, so picture must last through the
    // save.
    SavePictureFile(
        path, [&bytes](TByteSink& sink) { sink.Write(bytes.data(), bytes.size()); },
        TPictureBytes::FromMemory);
    return;
  }
  WritePicture(type, picture.Canvas, path);
}
