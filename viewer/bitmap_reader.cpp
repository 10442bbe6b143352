// The read-back half of the texture load: header records, colour table, pixel bytes, with bounds checked.
#include "viewer/bitmap_reader.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/file_statements.h"
#include "platform/runtime_error.h"
#include "viewer/step_report.h"

namespace viewer {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the header records are read as they lie in the file");

#pragma pack(push, 1)
struct BitmapFileHeader {
  std::uint16_t bfType;
  std::uint32_t bfSize;
  std::uint16_t bfReserved1;
  std::uint16_t bfReserved2;
  std::uint32_t bfOffBits;
};
struct BitmapInfoHeader {
  std::uint32_t biSize;
  std::int32_t biWidth;
  std::int32_t biHeight;
  std::uint16_t biPlanes;
  std::int16_t biBitCount;
  std::uint32_t biCompression;
  std::uint32_t biSizeImage;
  std::int32_t biXPelsPerMeter;
  std::int32_t biYPelsPerMeter;
  std::uint32_t biClrUsed;
  std::uint32_t biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(BitmapFileHeader) == 14 && sizeof(BitmapInfoHeader) == 40);

constexpr long long kHeaderBytes = 54;

ReadBackHook readBackHook = nullptr;

}  // namespace

BitmapRead ReadTextureBitmap(const std::string& toolkitPath, StepReport* report,
                             std::optional<tk::FileIdentity> written) {
  StepReport unreported(false);
  StepReport& steps = report ? *report : unreported;
  // Nothing written: the open would only make an empty file of this run's name, or open another's.
  if (written == tk::FileIdentity{}) {
    steps.Note("read", toolkitPath, tk::RuntimeError(tk::err::kPathFileAccessError, "nothing was written"));
    return {};
  }
  if (readBackHook) readBackHook();
  // The loader goes on past any statement that fails.
  auto Skip = [&](auto&& statement, const char* step = "read") { steps.Run(step, toolkitPath, {}, statement); };
  int fileNumber = 0;
  Skip([&] { fileNumber = tk::FreeFile(); }, "open");
  // Reading only: a missing file is a failed read, never an empty one made here.
  Skip([&] { tk::OpenForBinary(toolkitPath, fileNumber, tk::Access::Read); }, "open");
  if (written) {
    bool same = false;
    Skip([&] { same = tk::IdentityOf(fileNumber) == *written; });
    if (!same) {
      steps.Note("read", toolkitPath, tk::RuntimeError(tk::err::kPathFileAccessError, "not the file this run wrote"));
      Skip([&] { tk::Close(fileNumber); }, "close");
      return {};
    }
  }

  BitmapFileHeader fileHeader{};
  BitmapInfoHeader info{};
  Skip([&] { tk::Get(fileNumber, fileHeader); });
  Skip([&] { tk::Get(fileNumber, info); });
  long long fileBytes = 0;
  Skip([&] { fileBytes = tk::LOF(fileNumber); });
  long long position = kHeaderBytes;

  bool usable = fileBytes >= kHeaderBytes;
  if (info.biBitCount < 24) {
    // Skip the colour table, unless the count claims more than the file holds.
    const long long tableBytes = static_cast<long long>(info.biClrUsed) * 4;
    if (tableBytes <= fileBytes - position) {
      std::vector<std::int32_t> colourTable(info.biClrUsed);
      Skip([&] { tk::Get(fileNumber, colourTable); });
      position += tableBytes;
    } else {
      usable = false;
    }
  }

  const auto bytesPerPixel = static_cast<std::int16_t>(std::nearbyint(info.biBitCount / 8.0));
  std::int32_t pixelBytes = 0;
  if (__builtin_mul_overflow(info.biWidth, info.biHeight, &pixelBytes) ||
      __builtin_mul_overflow(pixelBytes, static_cast<std::int32_t>(bytesPerPixel), &pixelBytes)) {
    usable = false;
  }

  // The upload takes exactly width * height * 3 bottom-up bytes without row
  // padding; anything else would make it read past the buffer or show garbage.
  usable = usable && info.biBitCount == 24 && info.biWidth > 0 && info.biHeight > 0 &&
           pixelBytes > 0 && (info.biWidth * 3) % 4 == 0 && pixelBytes <= fileBytes - position;

  auto noteUnusable = [&] {
    steps.Note("read", toolkitPath,
               tk::RuntimeError(tk::err::kInvalidPicture, "not a 24-bit bitmap holding all its pixels"));
  };
  BitmapRead result;
  if (usable) {
    try {
      tk::ByteBuffer pixels(static_cast<std::size_t>(pixelBytes));
      std::size_t got = 0;
      Skip([&] { got = tk::GetBytes(fileNumber, pixels.data(), pixels.size()); });
      if (got == pixels.size()) {
        result.width = info.biWidth;
        result.height = info.biHeight;
        result.bitCount = info.biBitCount;
        result.pixels = std::move(pixels);
      } else {
        noteUnusable();  // cut short while it was read
      }
    } catch (const std::bad_alloc&) {
      steps.Note("read", toolkitPath, tk::RuntimeError(tk::err::kOutOfMemory, std::strerror(ENOMEM)));
    }
  } else {
    noteUnusable();  // an empty file too: the white sphere is never left unexplained
  }
  Skip([&] { tk::Close(fileNumber); }, "close");
  return result;
}

void SetReadBackHookForTests(ReadBackHook hook) { readBackHook = hook; }

}  // namespace viewer
