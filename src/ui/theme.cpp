/*
 * Both settings go to the application object rather than to single widgets, so they act as
 * defaults for the whole interface. The font path first reduces a JSON setting to a usable whole
 * number, then changes only the size of the font already in force.
 */
#include "theme.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <algorithm>
#include <cmath>

namespace quorvel {

void _apply_high_contrast_theme(QApplication& app) {
    struct RoleColour {
        QPalette::ColorRole role;
        int r, g, b;
    };
    static constexpr RoleColour colours[] = {
        {QPalette::Window, 30, 30, 30},
        {QPalette::WindowText, 232, 232, 232},
        {QPalette::Base, 20, 20, 20},
        {QPalette::AlternateBase, 40, 40, 40},
        {QPalette::Text, 232, 232, 232},
        {QPalette::Button, 55, 55, 55},
        {QPalette::ButtonText, 232, 232, 232},
        {QPalette::Highlight, 0, 120, 215},
        {QPalette::HighlightedText, 255, 255, 255},
        {QPalette::ToolTipBase, 30, 30, 30},
        {QPalette::ToolTipText, 232, 232, 232},
    };
    QPalette palette;
    // QPalette::All covers the active, inactive and disabled groups, so disabled controls get
    // these same colours.
    for (const auto& c : colours) palette.setColor(QPalette::All, c.role, QColor(c.r, c.g, c.b));
    app.setPalette(palette);
}

int font_point_size(const nlohmann::ordered_json& setting) {
    double value = 12;
    if (setting.is_number_integer()) {
        value = static_cast<double>(setting.get<long long>());
    } else if (setting.is_number_float() && std::isfinite(setting.get<double>())) {
        value = std::trunc(setting.get<double>());
    }
    // Truncation has already happened, so 13.9 gives 13, 8.9 becomes 8 and is raised to 9, and
    // 1e300 gives 1000. An infinite value or NaN never replaced the 12.
    value = std::clamp(value, 9.0, 1000.0);  // the upper clamp only keeps the cast defined
    return static_cast<int>(value);
}

void apply_font_size(QApplication& app, const nlohmann::ordered_json& setting) {
    QFont font = QApplication::font();
    font.setPointSize(font_point_size(setting));
    app.setFont(font);
}

}  // namespace quorvel
