// Visibility of the host framework's classes. The host defines them; a plug-in built with hidden
// visibility must still see them with default visibility, so that their type information and
// operations resolve to the host's when the host loads the plug-in.
#pragma once

#define HOST_API __attribute__((visibility("default")))
