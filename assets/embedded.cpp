// Access to the embedded asset bytes that the assembler stub brings in.
#include "assets/embedded.h"

// Each use declares the two C-linkage symbols that bracket one asset's bytes, begin and one past
// the end, and defines an accessor whose span length is their address difference.
#define PANO_ASSET(id, fn)                                                  \
  extern "C" const std::uint8_t pano_asset_##id##_begin[];                  \
  extern "C" const std::uint8_t pano_asset_##id##_end[];                    \
  Bytes fn() {                                                              \
    return Bytes(pano_asset_##id##_begin,                                   \
                 static_cast<std::size_t>(pano_asset_##id##_end - pano_asset_##id##_begin)); \
  }

namespace assets {

// The extern "C" names keep their plain symbol form even inside namespace assets, so they match
// the stub's labels.
PANO_ASSET(panorama_2048_jpg, Panorama2048)
PANO_ASSET(panorama_1024_jpg, Panorama1024)
PANO_ASSET(notice_medium_jpg, NoticeMedium)
PANO_ASSET(notice_low_jpg, NoticeLow)
PANO_ASSET(key_chart_jpg, KeyChart)
PANO_ASSET(icon_48_pam, Icon48)

std::span<const PictureBinding> PictureTable() {
  // Static, so the table lives for the whole program; KeyChart is bound to controls of two forms.
  static const PictureBinding table[] = {
      {"Form1", "Foto_Buyuk", &Panorama2048},
      {"Form1", "Foto_Kucuk", &Panorama1024},
      {"Form1", "Foto_Orta_Mesaj", &NoticeMedium},
      {"Form1", "Foto_Dusuk_Mesaj", &NoticeLow},
      {"Form1", "Picture2", &KeyChart},
      {"FrmAyarlar", "Picture1", &KeyChart},
  };
  // The span views this static array, so it stays valid after returning.
  return table;
}

}  // namespace assets
