// kar-bench live's page, served whole: its style, its script and the glyphs of its Chinese
// texts are in it, so that it works on a site without a network.
#pragma once

#include <string>

namespace bench {

// The Content-Security-Policy the page is served with: its own script and nothing from outside.
extern const char kLivePagePolicy[];

const std::string& live_page();

}  // namespace bench
