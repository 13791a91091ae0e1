#pragma once

#include <optional>
#include <string>

#include "platform/core/geometry.h"

namespace quorbly {

// What the user chose to record, as the recording controller reads it when a recording starts:
// the selected area (ScreenAreaSelector::selection_area() when has_selected_area()) and the
// microphone (InputPreference::uses_audio() and audio_preference_unique_id()).
struct RecordingInputs {
  // In points from the main screen's bottom-left corner; none for the whole screen.
  std::optional<platform::core::Rect> selected_area;
  bool uses_audio = true;
  // The chosen microphone's unique id; none for the default microphone.
  std::optional<std::string> audio_unique_id;
};

}  // namespace quorbly
