#!/usr/bin/python3
"""Writes pdf/text/PDFontTables.cpp: the named encodings of simple fonts, the glyph list,
the dingbats list, the Symbol code table and the widths of the 14 standard faces.

Sources (Debian packages): python3-fonttools (the Adobe Glyph List and its list for new
fonts, StandardEncoding, MacRoman) and fonts-urw-base35 (the AFM files of the faces that
carry the standard fonts' metrics, and the dingbats face's Unicode cmap). Faces with the
same widths share one table. Run it again
only when those tables must change; the counts it checks are the ones the code relies on.
"""
import os
import sys

sys.path.insert(0, '/usr/lib/python3/dist-packages')
from fontTools import agl  # noqa: E402
from fontTools.encodings.StandardEncoding import StandardEncoding  # noqa: E402
from fontTools.encodings.MacRoman import MacRoman  # noqa: E402

URW = '/usr/share/fonts/type1/urw-base35/'
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'PDFontTables.cpp')


def name_key(s):
    # The order every table is kept in and binary-searched by: letters compared without
    # case first, then a lower-case letter before its capital ("a" < "A" < "aacute").
    return (s.lower(), [(c.lower(), 0 if c.islower() else 1) for c in s])


def read_afm(path):
    out = []
    with open(path, encoding='latin-1') as f:
        for line in f:
            if not line.startswith('C '):
                continue
            code, wx, name = None, None, None
            for part in [p.strip() for p in line.split(';')]:
                if part.startswith('C '):
                    code = int(part.split()[1])
                elif part.startswith('WX '):
                    wx = int(round(float(part.split()[1])))
                elif part.startswith('N '):
                    name = part.split()[1]
            out.append((code, name, wx))
    return out


# --- glyph list -------------------------------------------------------------------------
glyph_list = {}
for line in agl._aglText.splitlines():
    if not line.strip() or line.startswith('#'):
        continue
    n, codes = line.split(';')
    glyph_list.setdefault(n, int(codes.split()[0], 16))  # first code point only
assert len(glyph_list) == 4281, len(glyph_list)

aglfn = {}
for line in agl._aglfnText.splitlines():
    if not line.strip() or line.startswith('#'):
        continue
    code, n, _ = line.split(';')
    aglfn[int(code, 16)] = n

# --- dingbats list: names a1..a206 of the dingbats face by their code in its AFM; the code
# gives the Unicode value of the Dingbats block, except where the glyph was already encoded
# elsewhere in Unicode when the block was made.
DINGBAT_EXCEPTIONS = {0x25: 0x260E, 0x2A: 0x261B, 0x2B: 0x261E, 0x48: 0x2605, 0x6C: 0x25CF,
                      0x6E: 0x25A0, 0x73: 0x25B2, 0x74: 0x25BC, 0x75: 0x25C6, 0x77: 0x25D7,
                      0xA8: 0x2663, 0xA9: 0x2666, 0xAA: 0x2665, 0xAB: 0x2660, 0xD5: 0x2192,
                      0xD6: 0x2194, 0xD7: 0x2195}
for c in range(0xAC, 0xB6):
    DINGBAT_EXCEPTIONS[c] = 0x2460 + c - 0xAC


def dingbat_unicode(code):
    if code in DINGBAT_EXCEPTIONS:
        return DINGBAT_EXCEPTIONS[code]
    if 0x21 <= code <= 0x7E:
        return 0x2700 + code - 0x20
    if 0x80 <= code <= 0x8D:
        return 0x2768 + code - 0x80
    if 0xA1 <= code <= 0xFE:
        return 0x2760 + code - 0xA0
    return None


dingbats = {}
for code, n, _ in read_afm(URW + 'D050000L.afm'):
    if n.startswith('a') and n[1:].isdigit() and dingbat_unicode(code):
        dingbats[n] = dingbat_unicode(code)
assert len(dingbats) == 201, len(dingbats)
assert dingbats['a1'] == 0x2701 and dingbats['a71'] == 0x25CF

# --- encodings ----------------------------------------------------------------------------
def empty():
    return [''] * 256


standard = empty()
for c, n in enumerate(StandardEncoding):
    if n != '.notdef':
        standard[c] = n
assert sum(1 for n in standard if n) == 149

macroman = empty()
for c in range(32, 256):
    n = MacRoman[c]
    if n in ('.notdef', 'DEL'):
        continue
    macroman[c] = n
macroman[202] = 'space'      # the non-breaking space of the Mac character set
macroman[219] = 'currency'   # as the PDF encoding has it (the Mac set later put the Euro here)
macroman[127] = 'UL'
macroman[240] = 'apple'
for c, n in enumerate(macroman):
    assert not n or n in glyph_list or n in ('UL', 'apple'), (c, n)

winansi = empty()
for c in range(32, 256):
    try:
        uv = ord(bytes([c]).decode('cp1252'))
    except UnicodeDecodeError:
        continue
    if uv == 0x7F:
        continue
    winansi[c] = aglfn.get(uv) or {0xB2: "twosuperior", 0xB3: "threesuperior", 0xB9: "onesuperior"}.get(uv, "")
for c in (127, 129, 141, 143, 144, 157):
    winansi[c] = 'bullet'
winansi[160] = 'space'
winansi[173] = 'hyphen'
assert sum(1 for n in winansi if n) == 224, sum(1 for n in winansi if n)

symbol_afm = read_afm(URW + 'StandardSymbolsPS.afm')
symbol = empty()
for code, n, _ in symbol_afm:
    if 32 <= code <= 254 and code != 160 and n != 'apple':
        symbol[code] = n
zapf_afm = read_afm(URW + 'D050000L.afm')
zapf = empty()
for code, n, _ in zapf_afm:
    if 0 <= code <= 255 and not (128 <= code <= 141):
        zapf[code] = n
assert sum(1 for n in symbol if n) == 188
assert sum(1 for n in zapf if n) == 188

# MacExpertEncoding (expert-set glyphs of the Mac expert encoding), written out by code.
MAC_EXPERT = {
    0o040: 'space', 0o041: 'exclamsmall', 0o042: 'Hungarumlautsmall', 0o043: 'centoldstyle',
    0o044: 'dollaroldstyle', 0o045: 'dollarsuperior', 0o046: 'ampersandsmall',
    0o047: 'Acutesmall', 0o050: 'parenleftsuperior', 0o051: 'parenrightsuperior',
    0o052: 'twodotenleader', 0o053: 'onedotenleader', 0o054: 'comma', 0o055: 'hyphen',
    0o056: 'period', 0o057: 'fraction', 0o060: 'zerooldstyle', 0o061: 'oneoldstyle',
    0o062: 'twooldstyle', 0o063: 'threeoldstyle', 0o064: 'fouroldstyle',
    0o065: 'fiveoldstyle', 0o066: 'sixoldstyle', 0o067: 'sevenoldstyle',
    0o070: 'eightoldstyle', 0o071: 'nineoldstyle', 0o072: 'colon', 0o073: 'semicolon',
    0o075: 'threequartersemdash', 0o077: 'questionsmall', 0o104: 'Ethsmall',
    0o107: 'onequarter', 0o110: 'onehalf', 0o111: 'threequarters', 0o112: 'oneeighth',
    0o113: 'threeeighths', 0o114: 'fiveeighths', 0o115: 'seveneighths', 0o116: 'onethird',
    0o117: 'twothirds', 0o126: 'ff', 0o127: 'fi', 0o130: 'fl', 0o131: 'ffi', 0o132: 'ffl',
    0o133: 'parenleftinferior', 0o135: 'parenrightinferior', 0o136: 'Circumflexsmall',
    0o137: 'hypheninferior', 0o140: 'Gravesmall', 0o173: 'colonmonetary',
    0o174: 'onefitted', 0o175: 'rupiah', 0o176: 'Tildesmall', 0o201: 'asuperior',
    0o202: 'centsuperior', 0o207: 'Aacutesmall', 0o210: 'Agravesmall',
    0o211: 'Acircumflexsmall', 0o212: 'Adieresissmall', 0o213: 'Atildesmall',
    0o214: 'Aringsmall', 0o215: 'Ccedillasmall', 0o216: 'Eacutesmall', 0o217: 'Egravesmall',
    0o220: 'Ecircumflexsmall', 0o221: 'Edieresissmall', 0o222: 'Iacutesmall',
    0o223: 'Igravesmall', 0o224: 'Icircumflexsmall', 0o225: 'Idieresissmall',
    0o226: 'Ntildesmall', 0o227: 'Oacutesmall', 0o230: 'Ogravesmall',
    0o231: 'Ocircumflexsmall', 0o232: 'Odieresissmall', 0o233: 'Otildesmall',
    0o234: 'Uacutesmall', 0o235: 'Ugravesmall', 0o236: 'Ucircumflexsmall',
    0o237: 'Udieresissmall', 0o241: 'eightsuperior', 0o242: 'fourinferior',
    0o243: 'threeinferior', 0o244: 'sixinferior', 0o245: 'eightinferior',
    0o246: 'seveninferior', 0o247: 'Scaronsmall', 0o251: 'centinferior',
    0o252: 'twoinferior', 0o254: 'Dieresissmall', 0o256: 'Caronsmall', 0o257: 'osuperior',
    0o260: 'fiveinferior', 0o262: 'commainferior', 0o263: 'periodinferior',
    0o264: 'Yacutesmall', 0o266: 'dollarinferior', 0o271: 'Thornsmall',
    0o273: 'nineinferior', 0o274: 'zeroinferior', 0o275: 'Zcaronsmall', 0o276: 'AEsmall',
    0o277: 'Oslashsmall', 0o300: 'questiondownsmall', 0o301: 'oneinferior',
    0o302: 'Lslashsmall', 0o311: 'Cedillasmall', 0o317: 'OEsmall', 0o320: 'figuredash',
    0o321: 'hyphensuperior', 0o326: 'exclamdownsmall', 0o330: 'Ydieresissmall',
    0o332: 'onesuperior', 0o333: 'twosuperior', 0o334: 'threesuperior',
    0o335: 'foursuperior', 0o336: 'fivesuperior', 0o337: 'sixsuperior',
    0o340: 'sevensuperior', 0o341: 'ninesuperior', 0o342: 'zerosuperior',
    0o344: 'esuperior', 0o345: 'rsuperior', 0o346: 'tsuperior', 0o351: 'isuperior',
    0o352: 'ssuperior', 0o353: 'dsuperior', 0o361: 'lsuperior', 0o362: 'Ogoneksmall',
    0o363: 'Brevesmall', 0o364: 'Macronsmall', 0o365: 'bsuperior', 0o366: 'nsuperior',
    0o367: 'msuperior', 0o370: 'commasuperior', 0o371: 'periodsuperior',
    0o372: 'Dotaccentsmall', 0o373: 'Ringsmall',
}
for i, c in enumerate(range(0o141, 0o173)):
    MAC_EXPERT[c] = chr(ord('A') + i) + 'small'
macexpert = empty()
for c, n in MAC_EXPERT.items():
    macexpert[c] = n
assert sum(1 for n in macexpert if n) == 165, sum(1 for n in macexpert if n)

# --- width tables ---------------------------------------------------------------------------
allowed = set()
for cp in ('cp1252', 'cp1250', 'cp1257', 'cp1254', 'latin_1', 'iso8859_2'):
    for b in range(0x20, 256):
        try:
            allowed.add(ord(bytes([b]).decode(cp)))
        except UnicodeDecodeError:
            pass
# Symbols of the Mac character set and the two comma-accent letters of the Latin faces.
allowed |= {0x2206, 0x25CA, 0x2202, 0x2211, 0x221A, 0x2260, 0x2264, 0x2265, 0x2212,
            0x0218, 0x0219}
std_names = set(n for n in standard if n)

FACES = [
    ('Courier', 'NimbusMonoPS-Regular', 600), ('Courier-Bold', 'NimbusMonoPS-Bold', 600),
    ('Courier-BoldOblique', 'NimbusMonoPS-BoldItalic', 600),
    ('Courier-Oblique', 'NimbusMonoPS-Italic', 600),
    ('Helvetica', 'NimbusSans-Regular', 250), ('Helvetica-Bold', 'NimbusSans-Bold', 250),
    ('Helvetica-BoldOblique', 'NimbusSans-BoldItalic', 250),
    ('Helvetica-Oblique', 'NimbusSans-Italic', 250),
    ('Times-Bold', 'NimbusRoman-Bold', 250), ('Times-BoldItalic', 'NimbusRoman-BoldItalic', 250),
    ('Times-Italic', 'NimbusRoman-Italic', 250), ('Times-Roman', 'NimbusRoman-Regular', 250),
]
widths = {}
for face, afm, comma_width in FACES:
    table = {}
    for _, n, w in read_afm(URW + afm + '.afm'):
        if n == '.notdef':
            continue
        if n in std_names or (n in glyph_list and glyph_list[n] in allowed):
            table[n] = w
    table['commaaccent'] = comma_width  # the accent glyph alone, missing from the AFM set
    if face == 'Helvetica-Bold':
        table['dbldaggerumlaut'] = 556
    widths[face] = table
    expect = 316 if face == 'Helvetica-Bold' else 315
    assert len(table) == expect, (face, len(table))
widths['Symbol'] = {n: w for _, n, w in symbol_afm if n != '.notdef'}
assert len(widths['Symbol']) == 190, len(widths['Symbol'])
widths['ZapfDingbats'] = {n: w for _, n, w in zapf_afm if n != '.notdef'}
assert len(widths['ZapfDingbats']) == 202

# --- Symbol code table ----------------------------------------------------------------------
symbol_codes = {}
for c, n in enumerate(symbol):
    if n and n in glyph_list:
        symbol_codes.setdefault(glyph_list[n], c)
for uv, c in ((0x00A0, 0x20), (0x00B7, 0xB7), (0x0394, 0x44), (0x03A9, 0x57), (0x03BC, 0x6D),
              (0x2215, 0xA4), (0x20AC, 0xA0)):
    symbol_codes[uv] = c

# --- output ---------------------------------------------------------------------------------
def q(s):
    return '"' + s + '"'


lines = ['// Generated by pdf/text/gen/generate_font_tables.py from the Adobe Glyph List',
         '// (python3-fonttools) and the AFM files of fonts-urw-base35. Do not edit by hand.',
         '#include "pdf/text/PDFontTables.h"', '', 'namespace vellumo {', '']


def encoding(name, table):
    lines.append('const TkvEncodingArray ' + name + ' = {{')
    for c in range(0, 256, 8):
        lines.append('    ' + ', '.join(q(table[c + i]) for i in range(8)) + ',')
    lines.append('}};')
    lines.append('')


encoding('kvStandardEncoding', standard)
encoding('kvMacRomanEncoding', macroman)
encoding('kvMacExpertEncoding', macexpert)
encoding('kvWinAnsiEncoding', winansi)
encoding('kvSymbolEncoding', symbol)
encoding('kvZapfDingbatsEncoding', zapf)


def name_table(cname, items):
    items = sorted(items, key=lambda kv: name_key(kv[0]))
    lines.append('const TkvGlyphCode ' + cname + '[] = {')
    for n, v in items:
        lines.append('    {' + q(n) + ', ' + str(v) + '},')
    lines.append('};')
    lines.append('const int32_t ' + cname + 'Count = ' + str(len(items)) + ';')
    lines.append('')


name_table('kvStandardGlyphList', glyph_list.items())
name_table('kvDingbatsGlyphList', dingbats.items())
# A face whose widths are an earlier face's glyph for glyph is written once: PDFontTables.h
# gives it that face's table under its own name, so the pairs found here must be the ones
# the header names.
same_as = {}
for face, table in widths.items():
    same_as[face] = next((f for f, t in widths.items() if t == table), face)
shared = {face: first for face, first in same_as.items() if face != first}
assert shared == {'Courier-Bold': 'Courier', 'Courier-BoldOblique': 'Courier',
                  'Courier-Oblique': 'Courier', 'Helvetica-Oblique': 'Helvetica'}, shared
for face, table in widths.items():
    if face not in shared:
        name_table('kvWidths_' + face.replace('-', '_'), table.items())

lines.append('const TkvSymbolCode kvSymbolCodeTable[] = {')
for uv in sorted(symbol_codes):
    lines.append('    {' + str(uv) + ', ' + str(symbol_codes[uv]) + '},')
lines.append('};')
lines.append('const int32_t kvSymbolCodeTableCount = ' + str(len(symbol_codes)) + ';')
lines.append('')
lines.append('}  // namespace vellumo')
with open(OUT, 'w') as f:
    f.write('\n'.join(lines) + '\n')
print('symbol encoding codes:', sum(1 for n in symbol if n), 'symbol table rows:', len(symbol_codes))
