#!/usr/bin/env python3
"""Makes the application font from a TrueType font: condensed horizontally, renamed, weight 400.

    makefont.py <input.ttf> <output.ttf> <family> <width factor>

The outlines, advance widths and kerning are scaled in x only, so the text keeps its height at a
given point size and takes less room. The TrueType hinting is dropped (its instructions move
points in x by amounts meant for the original widths); the rasteriser's own hinting takes over.
The copyright notice stays in the name table, with the licence and what was changed.
Run at build time; needs fontTools (Debian package python3-fonttools).
"""

import sys

from fontTools.misc.roundTools import otRound
from fontTools.ttLib import TTFont

# Tables that hold hinting or per-size widths of the original outlines.
DROPPED_TABLES = ("fpgm", "prep", "cvt ", "hdmx", "LTSH", "VDMX", "PCLT", "gasp")
# Names that carry the family or the face; all are replaced.
FAMILY_NAME_IDS = (1, 2, 3, 4, 6, 16, 17, 18, 21, 22)


def condense(font, factor):
    glyf = font["glyf"]
    hmtx = font["hmtx"]
    for name in font.getGlyphOrder():
        glyph = glyf[name]
        if glyph.isComposite():
            for component in glyph.components:
                if hasattr(component, "x"):   # offset, not point matching
                    component.x = otRound(component.x * factor)
        elif glyph.numberOfContours > 0:
            glyph.coordinates.scale((factor, 1))
            glyph.coordinates.toInt()
        if hasattr(glyph, "program"):
            glyph.program.fromBytecode(b"")
    for name in font.getGlyphOrder():
        glyph = glyf[name]
        glyph.recalcBounds(glyf)
        advance, _ = hmtx[name]
        hmtx[name] = (otRound(advance * factor), glyph.xMin if glyph.numberOfContours != 0 else 0)
    if "kern" in font:
        for table in font["kern"].kernTables:
            if hasattr(table, "kernTable"):
                for pair, value in table.kernTable.items():
                    table.kernTable[pair] = otRound(value * factor)
    for tag in DROPPED_TABLES:
        if tag in font:
            del font[tag]
    font["OS/2"].recalcAvgCharWidth(font)


def rename(font, family, factor):
    table = font["name"]
    original = table.getDebugName(4) or table.getDebugName(1) or "unnamed"
    table.names = [record for record in table.names if record.nameID not in FAMILY_NAME_IDS]
    for name_id, text in ((1, family), (2, "Regular"), (3, family), (4, family), (6, family),
                          (10, "%s, condensed to %d%% in width and renamed." % (original, round(factor * 100))),
                          (13, "This Font Software is licensed under the SIL Open Font License, Version 1.1."),
                          (14, "https://openfontlicense.org")):
        table.setName(text, name_id, 3, 1, 0x409)
        table.setName(text, name_id, 1, 0, 0)
    font["OS/2"].usWeightClass = 400


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    _, source, target, family, factor = argv
    factor = float(factor)
    # The same input gives the same bytes: the time stamps stay those of the original.
    font = TTFont(source, recalcTimestamp=False)
    condense(font, factor)
    rename(font, family, factor)
    font.save(target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
