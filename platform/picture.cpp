// JPEG decoding with libjpeg-turbo (errors longjmp back, warnings count as failure) and the BMP saver.
#include "platform/picture.h"

#include <cerrno>
#include <algorithm>
#include <csetjmp>
#include <future>
#include <system_error>
#include <thread>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <malloc.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/file_statements.h"
#include "platform/jpeg_strips.h"
#include "platform/large_buffer.h"
#include "platform/runtime_error.h"

namespace tk {
namespace {

// A corrupt header can claim up to 65500 x 65500; refuse such sizes before
// allocating gigabytes. The largest picture the program carries is 2048 x 2048.
constexpr long long kMaxPixels = 1LL << 26;

struct ErrorManager {
  jpeg_error_mgr base;  // first member: libjpeg hands back a pointer to it
  std::jmp_buf jump;
  int warnings;
};

extern "C" void OnJpegError(j_common_ptr cinfo) {
  auto* mgr = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(mgr->jump, 1);
}

extern "C" void OnJpegMessage(j_common_ptr cinfo, int msgLevel) {
  // -1 is a warning (corrupt data, premature end); higher levels are trace output.
  if (msgLevel < 0) reinterpret_cast<ErrorManager*>(cinfo->err)->warnings++;
}

extern "C" void OnJpegOutput(j_common_ptr) {}

void InstallErrorManager(jpeg_decompress_struct& cinfo, ErrorManager& mgr) {
  cinfo.err = jpeg_std_error(&mgr.base);
  mgr.base.error_exit = OnJpegError;
  mgr.base.emit_message = OnJpegMessage;
  mgr.base.output_message = OnJpegOutput;
  mgr.warnings = 0;
}

// Where decoded rows go: their colour order and place, once the picture's size is known.
struct Destination {
  J_COLOR_SPACE space = JCS_RGB;
  virtual ~Destination() = default;
  // Makes room for the picture, false when it is not the size expected; bad_alloc is handled
  // by the caller of DecodeInto.
  virtual bool Allocate(int width, int height) = 0;
  // Where scanline y (0 is the top) goes.
  virtual std::uint8_t* Row(int y) = 0;
};

// Kept free of objects with destructors between setjmp and any longjmp: the
// destination it fills belongs to the caller. Without a destination only the header is read.
// When memory runs out while pixels are decoded, for libjpeg or for the destination, it throws
// bad_alloc, so that the caller can tell a want of memory from a stream that does not decode.
bool DecodeInto(const std::uint8_t* data, std::size_t size, int& width, int& height, Destination* to) {
  static_assert(sizeof(unsigned long) >= sizeof(std::size_t));
  if (size == 0) return false;
  jpeg_decompress_struct cinfo{};  // zero: nothing for a destroy to let go until the create has run
  ErrorManager mgr;
  InstallErrorManager(cinfo, mgr);
  // Armed before the create, which fails by the same jump when libjpeg cannot have its first
  // block; destroying what was half made is then safe.
  if (setjmp(mgr.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    if (to && mgr.base.msg_code == JERR_OUT_OF_MEMORY) throw std::bad_alloc();
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  width = static_cast<int>(cinfo.image_width);
  height = static_cast<int>(cinfo.image_height);
  if (!to) {
    jpeg_destroy_decompress(&cinfo);
    return mgr.warnings == 0;
  }
  if (static_cast<long long>(width) * height > kMaxPixels) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = to->space;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != 3) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  width = static_cast<int>(cinfo.output_width);
  height = static_cast<int>(cinfo.output_height);
  bool allocated = false;
  try {
    allocated = to->Allocate(width, height);
  } catch (...) {
    jpeg_destroy_decompress(&cinfo);
    throw;
  }
  if (!allocated) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = to->Row(static_cast<int>(cinfo.output_scanline));
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return mgr.warnings == 0;
}

// Top-down RGB rows without padding, as an Image holds them.
struct ImageDestination : Destination {
  Image& image;
  std::size_t stride = 0;
  explicit ImageDestination(Image& i) : image(i) {}
  bool Allocate(int width, int height) override {
    image.width = width;
    image.height = height;
    stride = static_cast<std::size_t>(width) * 3;
    image.rgb.resize(stride * static_cast<std::size_t>(height));
    return true;
  }
  std::uint8_t* Row(int y) override { return image.rgb.data() + stride * static_cast<std::size_t>(y); }
};

void PutLE16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutLE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Layout of the bitmap file of an image: 24 bits, bottom-up, rows padded to four bytes.
struct BmpLayout {
  std::size_t rowBytes;
  std::size_t imageBytes;
};

// Throws 6 when the size does not fit the format's fields.
BmpLayout LayoutOf(int width, int height) {
  const unsigned long long rowBytes = (static_cast<unsigned long long>(width) * 3 + 3) & ~3ULL;
  const unsigned long long imageBytes = rowBytes * static_cast<unsigned long long>(height);
  if (54 + imageBytes > std::numeric_limits<std::uint32_t>::max() ||
      width > std::numeric_limits<std::int32_t>::max()) {
    throw RuntimeError(err::kOverflow, "Overflow: picture too large for a bitmap file");
  }
  return {static_cast<std::size_t>(rowBytes), static_cast<std::size_t>(imageBytes)};
}

BmpLayout LayoutOf(const Image& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3) {
    throw RuntimeError(err::kInvalidPicture, "Invalid picture");
  }
  return LayoutOf(image.width, image.height);
}

void WriteBmpHeader(int width, int height, const BmpLayout& layout, std::uint8_t* h) {
  std::memset(h, 0, 54);
  h[0] = 'B';
  h[1] = 'M';
  PutLE32(h + 2, static_cast<std::uint32_t>(54 + layout.imageBytes));
  PutLE32(h + 10, 54);
  PutLE32(h + 14, 40);
  PutLE32(h + 18, static_cast<std::uint32_t>(width));
  PutLE32(h + 22, static_cast<std::uint32_t>(height));
  PutLE16(h + 26, 1);
  PutLE16(h + 28, 24);
  PutLE32(h + 34, static_cast<std::uint32_t>(layout.imageBytes));
  // Compression, resolution and colour counts stay 0.
}

// Writes `count` file rows from file row `first` on (row 0 is the picture's bottom row), BGR.
void WriteBmpRows(const Image& image, const BmpLayout& layout, int first, int count, std::uint8_t* out) {
  const std::size_t srcStride = static_cast<std::size_t>(image.width) * 3;
  for (int r = 0; r < count; ++r) {
    const int y = first + r;
    const std::uint8_t* src = image.rgb.data() + srcStride * static_cast<std::size_t>(image.height - 1 - y);
    std::uint8_t* dst = out + layout.rowBytes * static_cast<std::size_t>(r);
    std::memset(dst + srcStride, 0, layout.rowBytes - srcStride);
    for (int x = 0; x < image.width; ++x, src += 3, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
}


// The whole bitmap file, header included, decoded straight into its BGR bottom-up rows.
struct BmpDestination : Destination {
  ByteBuffer& file;
  BmpLayout layout{};
  int height = 0;
  explicit BmpDestination(ByteBuffer& f) : file(f) { space = JCS_EXT_BGR; }
  bool Allocate(int width, int h) override {
    height = h;
    layout = LayoutOf(width, height);
    file.assign(54 + layout.imageBytes, 0);  // the rows' padding stays 0
    WriteBmpHeader(width, height, layout, file.data());
    return true;
  }
  std::uint8_t* Row(int y) override {
    return file.data() + 54 + layout.rowBytes * static_cast<std::size_t>(height - 1 - y);
  }
};

// One band of the picture into its rows of the bitmap file made for the whole picture.
struct BandDestination : Destination {
  BmpDestination& whole;
  const JpegStrip& band;
  int width;
  BandDestination(BmpDestination& w, const JpegStrip& b, int wide) : whole(w), band(b), width(wide) {
    space = w.space;
  }
  bool Allocate(int w, int h) override { return w == width && h == band.rows; }
  std::uint8_t* Row(int y) override { return whole.Row(band.firstRow + y); }
};

// The bands at once, one of them on this thread: nothing when any band fails, and the caller
// then decodes the stream whole, which reports the same failure the one-thread decode would.
std::optional<ByteBuffer> DecodeBmpInBands(std::span<const std::uint8_t> jpeg,
                                            const std::vector<JpegStrip>& bands) {
  int width = 0, height = 0;
  if (!DecodeInto(jpeg.data(), jpeg.size(), width, height, nullptr)) return std::nullopt;
  if (static_cast<long long>(width) * height > kMaxPixels) return std::nullopt;
  ByteBuffer file;
  BmpDestination whole(file);
  std::vector<std::future<bool>> others;
  try {
    whole.Allocate(width, height);
    others.reserve(bands.size());
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const RuntimeError&) {
    return std::nullopt;
  }
  auto decodeBand = [&](const JpegStrip& band) {
    BandDestination to(whole, band, width);
    int w = 0, h = 0;
    return DecodeInto(band.stream.data(), band.stream.size(), w, h, &to);
  };
  bool ok = true;
  for (std::size_t b = 1; b < bands.size(); ++b) {
    try {
      others.push_back(std::async(std::launch::async, decodeBand, std::cref(bands[b])));
    } catch (const std::exception&) {
      ok = ok && decodeBand(bands[b]);  // no thread, or no memory for one, to spare: this one decodes it
    }
  }
  ok = decodeBand(bands[0]) && ok;
  for (auto& other : others) ok = other.get() && ok;
  if (!ok) return std::nullopt;
  return file;
}

// nullopt when the stream does not decode; bad_alloc when memory runs out.
std::optional<Image> DecodeImage(std::span<const std::uint8_t> jpeg) {
  Image image;
  ImageDestination to(image);
  if (!DecodeInto(jpeg.data(), jpeg.size(), image.width, image.height, &to)) return std::nullopt;
  return image;
}

// Nothing when the stream does not decode or the picture does not fit the format: the save
// then takes its ordinary path, which reports why.
std::optional<ByteBuffer> DecodeBmp(std::span<const std::uint8_t> jpeg) {
  // A large picture whose restart intervals allow it decodes in bands, one a thread, as many
  // as the machine runs at once (up to eight).
  const int count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  if (const std::vector<JpegStrip> bands = SplitJpegIntoStrips(jpeg, count); bands.size() > 1) {
    if (std::optional<ByteBuffer> file = DecodeBmpInBands(jpeg, bands)) return file;
  }
  ByteBuffer file;
  BmpDestination to(file);
  int width = 0, height = 0;
  try {
    if (!DecodeInto(jpeg.data(), jpeg.size(), width, height, &to)) return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const RuntimeError&) {
    return std::nullopt;
  }
  return file;
}

}  // namespace

std::optional<Image> DecodeJpeg(std::span<const std::uint8_t> jpeg) {
  try {
    return DecodeImage(jpeg);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

struct Picture::Cache {
  bool headerRead = false;
  int width = 0, height = 0;
  bool decoded = false;
  std::optional<Image> image;
  bool outOfMemory = false;  // the last decode failed for want of memory, not for its stream
  // The bitmap file's bytes, decoded ahead of the save on a worker; only the worker touches
  // the stream meanwhile.
  std::future<std::optional<ByteBuffer>> ahead;
};

Picture Picture::FromJpeg(std::span<const std::uint8_t> jpeg) {
  Picture p;
  p.jpeg_ = jpeg;
  p.cache_ = std::make_shared<Cache>();
  return p;
}

Picture Picture::FromImage(Image image) {
  Picture p;
  p.cache_ = std::make_shared<Cache>();
  p.cache_->headerRead = p.cache_->decoded = true;
  p.cache_->width = image.width;
  p.cache_->height = image.height;
  p.cache_->image = std::move(image);
  return p;
}

int Picture::Width() const {
  if (!cache_) return 0;
  if (!cache_->headerRead) {
    Image header;
    if (DecodeInto(jpeg_.data(), jpeg_.size(), header.width, header.height, nullptr)) {
      cache_->width = header.width;
      cache_->height = header.height;
    }
    cache_->headerRead = true;
  }
  return cache_->width;
}

int Picture::Height() const {
  Width();
  return cache_ ? cache_->height : 0;
}

void Picture::EncodeBmpAhead() const {
  if (!cache_ || cache_->decoded || cache_->ahead.valid() || jpeg_.empty()) return;
  try {
    cache_->ahead = std::async(std::launch::async, [jpeg = jpeg_] { return DecodeBmp(jpeg); });
  } catch (const std::exception&) {
    // no thread, or no memory for one, to spare: the picture is decoded when the save needs it
  }
}

const Image* Picture::Pixels() const {
  if (!cache_) return nullptr;
  if (!cache_->decoded) {
    try {
      cache_->image = DecodeImage(jpeg_);
    } catch (const std::bad_alloc&) {
      cache_->outOfMemory = true;
    }
    cache_->decoded = true;
  }
  return cache_->image ? &*cache_->image : nullptr;
}

bool Picture::Decoded() const { return cache_ && cache_->decoded && cache_->image; }

bool Picture::HoldsPixels() const { return Decoded() || (cache_ && cache_->ahead.valid()); }

void Picture::ReleasePixels() const {
  if (!cache_ || jpeg_.empty()) return;
  const bool held = HoldsPixels();
  cache_->ahead = {};  // waits for a decode still running ahead
  cache_->image.reset();
  cache_->decoded = false;
  cache_->outOfMemory = false;
  // Smaller blocks freed around a large one stay with the allocator unless it is told to give
  // them back, and the process would keep them for the rest of the run.
  if (held) malloc_trim(0);
}

namespace {

// Opens the file at a toolkit path (mode 0600, never through a link), lets `fill` write it and
// closes it; a failed write leaves no partial file behind, and removes no other file that has
// taken the name meanwhile. With `created` the file must be new, and it stays open there.
template <class Fill>
void WriteNewFile(const std::string& path, MadeFile* created, Fill&& fill) {
  std::string mapped;
  int fd = OpenPath(path, O_WRONLY | O_CREAT | (created ? O_EXCL : O_TRUNC), 0600, &mapped);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int failure = errno;
    ::close(fd);
    ThrowFileError(failure, mapped);
  }
  const FileIdentity written{st.st_dev, st.st_ino};
  try {
    fill(fd, mapped);
  } catch (const std::bad_alloc&) {
    ::close(fd);
    DiscardFile(path, written);
    throw RuntimeError(err::kOutOfMemory, "Out of memory");
  } catch (...) {
    ::close(fd);
    DiscardFile(path, written);
    throw;
  }
  // Held on a second descriptor, so that the close below still reports what some file systems
  // report only there.
  const int keep = created ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (created && keep < 0) {
    const int failure = errno;
    ::close(fd);
    DiscardFile(path, written);
    ThrowFileError(failure, mapped);
  }
  MadeFile held(keep, written);
  if (::close(fd) != 0) {
    const int failure = errno;
    DiscardFile(path, written);
    ThrowFileError(failure, mapped);
  }
  if (created) *created = std::move(held);
}

}  // namespace

std::vector<std::uint8_t> EncodeBmp(const Image& image) {
  const BmpLayout layout = LayoutOf(image);
  std::vector<std::uint8_t> bmp(54 + layout.imageBytes, 0);
  WriteBmpHeader(image.width, image.height, layout, bmp.data());
  WriteBmpRows(image, layout, 0, image.height, bmp.data() + 54);
  return bmp;
}

void SavePicture(const Picture& picture, const std::string& path, MadeFile* created) {
  if (created) *created = {};
  // A picture decoded only for the save is seldom the one on screen: its pixels go after it.
  struct ReleaseAfter {
    const Picture* picture;
    ~ReleaseAfter() {
      if (picture) picture->ReleasePixels();
    }
  } releaseAfter{picture.Decoded() ? nullptr : &picture};
  // Decoded ahead straight into the file's bytes, the save only copies them out. In pieces:
  // one call of several megabytes is at times held back for tens of milliseconds by the
  // system's pacing of unwritten pages, where the same bytes in 256 KiB calls never are.
  if (picture.cache_ && picture.cache_->ahead.valid()) {
    std::optional<ByteBuffer> file;
    try {
      file = picture.cache_->ahead.get();
    } catch (...) {
      // Whatever stopped the decode ahead (memory for its bands, a thread that could not be had)
      // need not stop this one: the picture is decoded here instead, and its failure is the save's.
    }
    if (file) {
      WriteNewFile(path, created, [&](int fd, const std::string& mapped) {
        constexpr std::size_t kPiece = std::size_t{1} << 18;
        for (std::size_t at = 0; at < file->size(); at += kPiece) {
          WriteAllBytes(fd, file->data() + at, std::min(kPiece, file->size() - at), mapped);
        }
      });
      KeepForNextBuffer(*file);  // a file saved is read back next: into these pages
      malloc_trim(0);  // the decoder's blocks, freed on the worker, go back to the system too
      return;
    }
  }
  const Image* image = picture.Pixels();
  if (!image && picture.cache_ && picture.cache_->outOfMemory) throw RuntimeError(err::kOutOfMemory, "Out of memory");
  if (!image) throw RuntimeError(err::kInvalidPicture, "Invalid picture");
  const BmpLayout layout = LayoutOf(*image);
  // The file is written through a small buffer of rows: a whole-file copy of a large picture
  // would cost more in fresh memory than the copying itself.
  WriteNewFile(path, created, [&](int fd, const std::string& mapped) {
    constexpr int kRowsPerBlock = 64;
    std::uint8_t header[54];
    WriteBmpHeader(image->width, image->height, layout, header);
    WriteAllBytes(fd, header, sizeof header, mapped);
    std::vector<std::uint8_t> block(layout.rowBytes * kRowsPerBlock);
    for (int first = 0; first < image->height; first += kRowsPerBlock) {
      const int rows = std::min(kRowsPerBlock, image->height - first);
      WriteBmpRows(*image, layout, first, rows, block.data());
      WriteAllBytes(fd, block.data(), layout.rowBytes * static_cast<std::size_t>(rows), mapped);
    }
  });
}

}  // namespace tk
