#include "platform/PngEncoder.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "platform/Messages.h"

// libpng reports errors by longjmp. No C++ object with a destructor lives in the frames it
// jumps over: the write callback catches the sink's exception and keeps it, the frame that
// calls setjmp holds only plain values, and the exception is raised again once libpng's
// state is released.

namespace {

struct TPngContext {
  TByteSink* Sink = nullptr;
  std::exception_ptr SinkFailure;
  char Reason[160] = {};
};

TPngContext& ContextOf(png_structp png) {
  return *static_cast<TPngContext*>(png_get_error_ptr(png));
}

void WriteToSink(png_structp png, png_bytep data, png_size_t size) {
  TPngContext& context = ContextOf(png);
  try {
    context.Sink->Write(data, size);
    return;
  } catch (...) {
    context.SinkFailure = std::current_exception();
  }
  png_error(png, "the output refused the bytes");
}

void FlushNothing(png_structp) {}

[[noreturn]] void KeepReasonAndJump(png_structp png, png_const_charp reason) {
  TPngContext& context = ContextOf(png);
  std::strncpy(context.Reason, reason != nullptr ? reason : "", sizeof context.Reason - 1);
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// 0x00RRGGBB words in memory: B, G, R, 0 on a little-endian machine, 0, R, G, B otherwise.
void SetCanvasPixelLayout(png_structp png) {
  if constexpr (std::endian::native == std::endian::little) {
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
  } else {
    png_set_filler(png, 0, PNG_FILLER_BEFORE);
  }
}

// The rows of the picture. A row that the canvas covers whole is handed over in place;
// any other goes through padded, one row of canvas words prefilled white. False after a
// libpng error (the context holds why).
bool WriteRows(png_structp png, png_infop info, const TRasterCanvas& canvas, int width, int height,
               TColor* padded) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  SetCanvasPixelLayout(png);
  const int covered = std::min(width, canvas.Width());
  const TColor* pixels = canvas.Pixels().data();
  for (int y = 0; y < height; ++y) {
    const TColor* row = padded;
    if (y < canvas.Height()) {
      const TColor* from = pixels + static_cast<size_t>(y) * static_cast<size_t>(canvas.Width());
      if (covered == width) {
        row = from;
      } else {
        std::memcpy(padded, from, sizeof(TColor) * static_cast<size_t>(covered));
      }
    } else if (covered > 0) {
      std::fill(padded, padded + covered, kWhite);
    }
    png_write_row(png, reinterpret_cast<png_const_bytep>(row));
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

void EncodePng(const TRasterCanvas& canvas, int width, int height, TByteSink& sink) {
  if (width < 1 || height < 1) RaiseError(EmptyPngPictureMessage(width, height));
  // Only a row the canvas does not cover whole needs the padded row.
  std::vector<TColor> padded;
  if (width > canvas.Width() || height > canvas.Height()) {
    padded.assign(static_cast<size_t>(width), kWhite);
  }

  TPngContext context;
  context.Sink = &sink;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, KeepReasonAndJump, IgnoreWarning);
  if (png == nullptr) throw std::bad_alloc();
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    throw std::bad_alloc();
  }
  png_set_write_fn(png, &context, WriteToSink, FlushNothing);
  const bool written = WriteRows(png, info, canvas, width, height, padded.data());
  png_destroy_write_struct(&png, &info);

  if (context.SinkFailure) std::rethrow_exception(context.SinkFailure);
  if (!written) RaiseError(PngEncodingFailedMessage(context.Reason));
}
