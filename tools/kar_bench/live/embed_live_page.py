#!/usr/bin/python3
"""Makes the C++ source that carries kar-bench live's page whole: the page, its glyphs (every
character that is not ASCII in the alarm table and in the page, cut from a CJK font by the
report's own kar_glyphs, so that the alarm texts show on a reader without such a font) and the
Content-Security-Policy that lets its one script run and nothing else.

  embed_live_page.py PAGE ALARM_ROWS HELPERS_DIR OUT.cpp

Without fonttools or a CJK font the page goes without glyphs of its own and says so on the build's
output, as the report does."""
import base64
import hashlib
import os
import re
import sys

page_path, rows_path, helpers, out_path = sys.argv[1:5]
sys.path.insert(0, helpers)
import kar_glyphs  # noqa: E402

with open(page_path, encoding="utf-8") as f:
    page = f.read()
with open(rows_path, encoding="utf-8") as f:
    rows = f.read()

glyphs = ""
if kar_glyphs.available():
    text = "".join(sorted({c for c in rows + page if ord(c) > 127}))
    glyphs = ('@font-face { font-family: "kar-live glyphs"; src: url(%s) format("woff"); }'
              % kar_glyphs.font_uri(text))
else:
    print("embed_live_page: no fonttools or CJK font; the live page carries no glyphs",
          file=sys.stderr)
page = page.replace("/*@@GLYPHS@@*/", glyphs)

scripts = re.findall(r"<script>(.*?)</script>", page, re.S)
hashes = " ".join("'sha256-%s'" % base64.b64encode(hashlib.sha256(s.encode()).digest()).decode()
                  for s in scripts)
policy = ("default-src 'none'; script-src %s; style-src 'unsafe-inline'; connect-src 'self'; "
          "font-src data:; img-src data:; base-uri 'none'; form-action 'none'; "
          "frame-ancestors 'none'" % hashes)


def literal(text):
    """text as C++ raw string literals, cut in pieces a compiler takes."""
    pieces = [text[i:i + 8000] for i in range(0, len(text), 8000)] or [""]
    return "\n".join('R"KARLIVE(%s)KARLIVE"' % piece for piece in pieces)


source = """// Made by embed_live_page.py from kar-live.html; not to be edited.
#include "tools/kar_bench/live/live_page.h"

namespace bench {

const char kLivePagePolicy[] = %s;

const std::string& live_page() {
  static const std::string page = %s;
  return page;
}

}  // namespace bench
""" % (literal(policy), literal(page))
tmp = out_path + ".tmp"
with open(tmp, "w", encoding="utf-8") as f:
    f.write(source)
os.replace(tmp, out_path)
