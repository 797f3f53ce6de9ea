// The plug-in is built with hidden visibility; only what carries KAR_EXPORT reaches the host.
#pragma once

#define KAR_EXPORT __attribute__((visibility("default")))
