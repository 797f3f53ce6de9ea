"""The report's own font: the glyphs of the characters its page holds, cut from a free CJK
font of Debian's packages, carried in the page as a data: URI, so that the alarm texts (the
unit's own words, in Chinese) show and print right on a reader without such a font."""
import base64
import io
import os

# The first of these that is there is cut (Debian: fonts-wqy-microhei, fonts-noto-cjk).
FONT_FILES = (
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
)
FAMILY = "kar-report glyphs"


def font_file():
    return next((path for path in FONT_FILES if os.path.exists(path)), None)


def available():
    """Whether fonttools and a font to cut are there."""
    try:
        import fontTools.subset  # noqa: F401
    except ImportError:
        return False
    return font_file() is not None


def font_uri(text):
    """The font's glyphs for the characters of text, as a WOFF font in a data: URI."""
    from fontTools import subset
    from fontTools.ttLib import TTFont

    options = subset.Options()
    options.flavor = "woff"
    options.name_IDs = ["*"]  # the font's names and licence go with its glyphs
    options.layout_features = ["*"]
    options.drop_tables += ["FFTM"]  # a font tool's stamp, which fonttools cannot cut
    font = TTFont(font_file(), fontNumber=0, lazy=True)  # only the glyphs kept are read
    cutter = subset.Subsetter(options)
    cutter.populate(text="".join(sorted(set(text) - set("\r\n\t"))))
    cutter.subset(font)
    out = io.BytesIO()
    font.flavor = "woff"
    font.save(out)
    return "data:font/woff;base64," + base64.b64encode(out.getvalue()).decode("ascii")
