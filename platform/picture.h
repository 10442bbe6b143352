// The toolkit's picture object: an embedded JPEG decoded on first need, and the BMP picture saver.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tk {

class MadeFile;

// Decoded pixels: 8-bit RGB triples, rows from the top down, no row padding.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// Decodes a baseline or progressive JPEG stream. Anything libjpeg complains about,
// a warning included (a truncated stream comes back grey-filled with a warning),
// makes it fail: nullopt.
std::optional<Image> DecodeJpeg(std::span<const std::uint8_t> jpeg);

class Picture {
 public:
  Picture() = default;  // no picture: 0 x 0, no pixels

  // Keeps only a view of the bytes: they must outlive the picture (embedded
  // pictures live as long as the program).
  static Picture FromJpeg(std::span<const std::uint8_t> jpeg);
  // A picture that already holds its pixels.
  static Picture FromImage(Image image);

  // Size from the JPEG header, read without decoding the pixels; 0 when the
  // header cannot be read.
  int Width() const;
  int Height() const;

  // Decoded when first asked for and kept until ReleasePixels; copies share them.
  // nullptr when the stream cannot be decoded, memory runs out or there is no picture.
  const Image* Pixels() const;
  // Starts decoding on a worker thread (in bands on several, when the stream's restart markers
  // allow) straight into the bytes SavePicture writes (the bitmap file's BGR bottom-up rows),
  // so that the save only copies them out when it comes. Whatever stops the decode ahead (no
  // thread or no memory to spare), the save decodes the picture itself.
  void EncodeBmpAhead() const;
  // Lets the decoded pixels go (for every copy) and hands their memory back to the system;
  // the compressed stream stays, so the next Pixels() decodes again. A decode started ahead
  // goes too. A picture made from pixels keeps them: it has nothing to decode them from.
  void ReleasePixels() const;
  // Whether decoded pixels are held now, or being decoded ahead for a save.
  bool HoldsPixels() const;

  std::span<const std::uint8_t> Jpeg() const { return jpeg_; }

 private:
  friend void SavePicture(const Picture& picture, const std::string& path, MadeFile* created);
  bool Decoded() const;

  struct Cache;
  std::span<const std::uint8_t> jpeg_;
  std::shared_ptr<Cache> cache_;
};

// Writes the picture to a toolkit path as an uncompressed 24-bit bottom-up
// Windows bitmap (54-byte header, BGR, rows padded to 4 bytes), mode 0600, never
// through a link planted at the path. Throws RuntimeError: 481 when the picture
// cannot be decoded, 7 when memory runs out, 6 when it is too large for the format,
// the file errors of the file statements otherwise. A failed write leaves no partial file behind.
// Pixels that the picture did not hold before the save are let go after it.
// With `created` the file must be new: a name already taken, by anything, fails (75, "File
// exists") and stays as it is; the file written goes to *created, held open, which stays empty
// when the save fails.
void SavePicture(const Picture& picture, const std::string& path, MadeFile* created = nullptr);

// The bytes SavePicture writes, for callers that want them in memory.
std::vector<std::uint8_t> EncodeBmp(const Image& image);

}  // namespace tk
