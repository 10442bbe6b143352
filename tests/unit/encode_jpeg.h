// Test pictures encoded with libjpeg itself, so decoding is checked against an independent encoder.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "platform/picture.h"

namespace testing_jpeg {

// Settings for one test encoding. lumaSampling is the first component's horizontal and vertical
// factor with the other two at 1, so 2 gives chroma at half size in each direction.
struct Coding {
  bool progressive = false;
  int restartMcus = 0;  // 0: no restart intervals
  int lumaSampling = 1;  // colour components always at 1
  int quality = 100;
};

// Compresses packed RGB rows (width * 3 bytes each, top row first) into memory and returns a copy
// of the bytes.
inline std::vector<std::uint8_t> EncodeJpeg(const tk::Image& img, const Coding& coding) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&c, &out, &outSize);
  c.image_width = static_cast<JDIMENSION>(img.width);
  c.image_height = static_cast<JDIMENSION>(img.height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, coding.quality, TRUE);
  // jpeg_set_defaults chooses its own sampling factors, so all three are reset to 1 before the
  // luma factor is set.
  for (int i = 0; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = coding.lumaSampling;
  c.restart_interval = static_cast<unsigned>(coding.restartMcus);
  if (coding.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // libjpeg takes non-const row pointers even though it only reads the rows.
    auto* row = const_cast<JSAMPLE*>(img.rgb.data() + static_cast<std::size_t>(c.next_scanline) * img.width * 3);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  // The buffer jpeg_mem_dest allocated is complete only after jpeg_finish_compress, and is freed
  // once copied.
  std::vector<std::uint8_t> bytes(out, out + outSize);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

}  // namespace testing_jpeg
