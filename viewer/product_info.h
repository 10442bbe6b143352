// The product's name and support number, kept in one place.
#pragma once

namespace viewer {

// Title of the application: the title of its message boxes.
inline constexpr const char* kApplicationTitle = "Orvanta Panorama";
// Support telephone number named in the start-up failure message (a placeholder).
inline constexpr const char* kSupportTelephone = "+90 (000) 000 00 00";
// Caption of every form of the program, and the key of the single-instance test.
inline constexpr const char* kCaption = "Orvanta Ekran Koruyucusu";

}  // namespace viewer
