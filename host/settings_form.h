// The settings window: the screen saver has no settings, so it only shows the key chart.
#pragma once

#include "platform/toolkit.h"

namespace host {

class FrmAyarlar : public tk::Form {
 public:
  FrmAyarlar();
  ~FrmAyarlar() override;

  // The form's one instance, created the first time code names the form.
  static FrmAyarlar& Instance();

  tk::PictureBox Picture1{"Picture1"};
};

}  // namespace host
