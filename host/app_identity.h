// The product's identity and the settings of its one window, fixed at build time.
#pragma once

#include <string_view>

namespace tovanel {

struct AppIdentity {
  std::string_view productName;
  std::string_view applicationId;
  std::string_view packageName;
};

struct Rgba8 {
  unsigned char red, green, blue, alpha;
};

struct WindowSettings {
  std::string_view name;
  std::string_view title;
  int width, height;        // inner size
  int minWidth, minHeight;  // the window cannot be made smaller
  Rgba8 background;         // shown before the page paints; equals the page's base colour
};

// The version is tovanel::kVersion (tovanel/version.hpp), made by the build from the project's.
inline constexpr AppIdentity kIdentity{
    "Tovanel Calculator", "com.kestronlab.tovanelcalculator.lite", "tovanel-calculator"};

inline constexpr WindowSettings kMainWindow{"main", "Tovanel Calculator", 1200, 800, 880,
                                            560,    {242, 235, 219, 255}};

}  // namespace tovanel
