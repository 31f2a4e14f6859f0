#pragma once
#include <nlohmann/json.hpp>

class QApplication;

namespace quorvel {

// Dark high-contrast palette on the application object, so every window and dialog inherits it.
void _apply_high_contrast_theme(QApplication& app);

// Point size for the `ui`/`font_size` setting: at least 9; a fraction is truncated; anything
// that is not a number counts as the default 12.
int font_point_size(const nlohmann::ordered_json& setting);

// Applies font_point_size to the application's current default font.
void apply_font_size(QApplication& app, const nlohmann::ordered_json& setting);

}  // namespace quorvel
