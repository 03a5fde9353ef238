// The export macro of the billing library: the library is built with hidden
// visibility, and only what carries TOVEL_BILLING_KIT_EXPORT is part of its
// interface.
#pragma once

#define TOVEL_BILLING_KIT_EXPORT __attribute__((visibility("default")))
