// The hidden preview form: its preview surface with the title labels, and the timer that ends it.
#pragma once

#include <array>
#include <cstdint>

#include "platform/toolkit.h"

namespace host {

// The maker's web address shown on the preview surface (a made-up one).
inline constexpr const char* kMakerAddress = "www.orvanta.example";

class FrmÖnizleme : public tk::Form {
 public:
  FrmÖnizleme();
  ~FrmÖnizleme() override;

  // The form's one instance, created the first time code names the form.
  static FrmÖnizleme& Instance();

  // Controls, in the order the form holds them.
  tk::Timer Timer1{"Timer1"};
  tk::PictureBox Picture1{"Picture1"};
  // The label array Label1(0 To 5); member 2 lies on the form, the others on Picture1.
  std::array<tk::Label, 6> Label1{tk::Label{"Label1(0)"}, tk::Label{"Label1(1)"},
                                  tk::Label{"Label1(2)"}, tk::Label{"Label1(3)"},
                                  tk::Label{"Label1(4)"}, tk::Label{"Label1(5)"}};

  void Form_Load() override;
  void Form_Unload(std::int16_t& cancel) override;
  void Timer1_Timer();
};

}  // namespace host
