// The export mark of the widget stand-in's library: its public types and
// functions carry it; everything else stays hidden inside the library.
#pragma once

#if defined(PLATFORM_WIDGETKIT_BUILDING)
#define PLATFORM_WIDGETKIT_EXPORT __attribute__((visibility("default")))
#else
#define PLATFORM_WIDGETKIT_EXPORT
#endif
