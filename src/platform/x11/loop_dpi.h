// The display's dpi as the desktop states it in the X resource database.
#pragma once

namespace platform::x11 {

// Xft.dpi from a resource-manager string (the RESOURCE_MANAGER text); 96 when it is missing,
// not a number or not positive. Fractional values are rounded.
int DpiFromResources(const char* resource_string);

}  // namespace platform::x11
