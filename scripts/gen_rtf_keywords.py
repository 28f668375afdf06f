#!/usr/bin/env python3
"""Writes richtext/model/rtf/RTFKeywordTable.inc, the RTF reader's control-word table.

The table is data: one record per control word (keyword, value without a parameter, whether
the word always means that value, kind, action or character, what the word changes). The
records are written in case-sensitive byte order of their keywords so that the reader finds a
word by binary search in a constant table, with nothing sorted at run time.

Run it from the repository root after changing a record:
    python3 scripts/gen_rtf_keywords.py
The test tests/richtext/rtf_keywords_test.cpp checks the counts the reader relies on.
"""

import os
import sys

# Every keyword the reader knows, in sorted order ("pnuld" is listed twice, as two identical
# records; both are kept so that the table has the same shape as the files written for it).
SORTED_WORDS = [
    '\n', '\r', "'", '*', '-', '\\', '_', 'absnoovrlp', 'additive', 'af', 'aftnnalc', 'aftnnar',
    'aftnnauc', 'aftnnrlc', 'aftnnruc', 'ansicpg', 'author',
    'b', 'bin', 'bkmkstart', 'blue', 'brdrb', 'brdrcf', 'brdrdash', 'brdrdashd', 'brdrdashdd',
    'brdrdashdotstr', 'brdrdashsm', 'brdrdb', 'brdrdot', 'brdremboss', 'brdrengrave', 'brdrhair',
    'brdrinset', 'brdrl', 'brdrnone', 'brdroutset', 'brdrr', 'brdrs', 'brdrsh', 'brdrt', 'brdrth',
    'brdrthtnlg', 'brdrthtnmg', 'brdrthtnsg', 'brdrtnthlg', 'brdrtnthmg', 'brdrtnthsg',
    'brdrtnthtnlg', 'brdrtnthtnmg', 'brdrtnthtnsg', 'brdrtriple', 'brdrw', 'brdrwavy',
    'brdrwavydb', 'brsp', 'bullet', 'buptim', 'caps', 'cbpat', 'cell', 'cellx', 'cf', 'cfpat',
    'charscalex', 'chbrdr', 'chcbpat', 'chftn', 'clbrdrb', 'clbrdrl', 'clbrdrr', 'clbrdrt',
    'clcbpat', 'clcbpatraw', 'clcfpat', 'clftsWidth', 'clmgf', 'clmrg', 'clshdng', 'cltxbtlr',
    'cltxtbrl', 'clvertalb', 'clvertalc', 'clvertalt', 'clvmgf', 'clvmrg', 'clwWidth', 'colortbl',
    'cols', 'comment', 'cpg', 'creatim', 'cs', 'deff', 'deflang', 'dibitmap', 'dn', 'doccomm', 'ds',
    'emdash', 'emfblip', 'emspace', 'endash', 'enspace', 'expndtw', 'f', 'facingp', 'fbidi',
    'fcharset', 'fdecor', 'fi', 'field', 'fldinst', 'fldrslt', 'fmodern', 'fnil', 'fonttbl',
    'footer', 'footerf', 'footerl', 'footerr', 'footery', 'footnote', 'froman', 'fs', 'fscript',
    'fswiss', 'ftech', 'ftnalt', 'ftncn', 'ftnnalc', 'ftnnar', 'ftnnauc', 'ftnnrlc', 'ftnnruc',
    'ftnrestart', 'ftnrstcont', 'ftnrstpg', 'ftnsep',
    'ftnsepc', 'green', 'header', 'headerf', 'headerl', 'headerr', 'headery', 'highlight', 'i',
    'ilvl', 'info', 'intbl', 'itap', 'jclisttab', 'jpegblip', 'keep', 'keepn', 'keywords',
    'landscape', 'lang', 'lastrow', 'ldblquote', 'levelfollow', 'levelindent', 'leveljc',
    'levellegal', 'levelnfc', 'levelnorestart', 'levelnumbers', 'levelold', 'levelspace',
    'levelstartat', 'leveltext', 'lfolevel', 'li', 'line', 'list', 'listid', 'listlevel',
    'listname', 'listoverride', 'listoverridecount', 'listoverridestartat', 'listoverridetable',
    'listsimple', 'listtable', 'listtext', 'lquote', 'ls', 'ltrch', 'ltrpar', 'macpict', 'margb',
    'margl', 'margmirror', 'margr', 'margt', 'nestcell', 'nestrow', 'nesttableprops',
    'nonesttables', 'nonshppict', 'nosupersub', 'nowidctlpar', 'objautlink', 'objdata', 'object',
    'objemb', 'objh', 'objhtml', 'objicemb', 'objlink', 'objocx', 'objpub', 'objsub', 'objw',
    'operator', 'outlinelevel', 'page', 'pagebb', 'paperh', 'paperw', 'par', 'pard', 'pgndec',
    'pgnlcltr', 'pgnlcrm', 'pgnstart', 'pgnucltr', 'pgnucrm', 'pgnx', 'pgny', 'picbmp', 'pich',
    'pichgoal', 'picscalex', 'picscaley', 'pict', 'picw', 'picwgoal', 'plain', 'pmmetafile', 'pn',
    'pnb', 'pncf', 'pndec', 'pnf', 'pnfs', 'pngblip', 'pnhang', 'pni', 'pnindent', 'pnlcltr',
    'pnlcrm', 'pnlvl', 'pnlvlblt', 'pnlvlbody', 'pnqc', 'pnql', 'pnqr', 'pnseclvl', 'pnsp',
    'pnstart', 'pnstrike', 'pntext', 'pntxta', 'pntxtb', 'pnucltr', 'pnucrm', 'pnul', 'pnuld',
    'pnuld', 'pnuldash', 'pnuldashd', 'pnuldashdd', 'pnuldb', 'pnulhair', 'pnulnone', 'pnulth',
    'pnulw', 'pnulwave', 'printim', 'private1', 'qc', 'qd', 'qj', 'ql', 'qmspace', 'qr',
    'quilletcbh', 'quilletcbhtw', 'quilletcbw', 'quilletcbwtw', 'quillettbw', 'quillettbwtw',
    'rdblquote', 'red', 'result', 'revtim', 'ri', 'row', 'rquote', 'rtlch', 'rtlpar', 'rxe', 's',
    'sa', 'sb', 'sbasedon', 'sbkcol', 'sbkeven', 'sbknone', 'sbkodd', 'sbkpage', 'sect', 'sectd',
    'shading', 'shidden', 'shppict', 'sl', 'slink', 'slmult', 'snext', 'sqformat', 'strike',
    'stylesheet', 'sub', 'subject', 'super', 'tab', 'tc', 'title', 'titlepg', 'tldot', 'tleq',
    'tlhyph', 'tlmdot', 'tlth', 'tlul', 'tqc', 'tqdec', 'tqr', 'trbrdrb', 'trbrdrh', 'trbrdrl',
    'trbrdrr', 'trbrdrt', 'trbrdrv', 'trftsWidth', 'trgaph', 'trhdr', 'trkeep', 'trleft', 'trowd',
    'trpaddb', 'trpaddfb', 'trpaddfl', 'trpaddfr', 'trpaddft', 'trpaddl', 'trpaddr', 'trpaddt',
    'trqc', 'trql', 'trqr', 'trrh', 'trspdb', 'trspdfb', 'trspdfl', 'trspdfr', 'trspdft',
    'trspdl', 'trspdr', 'trspdt', 'trwWidth', 'ts', 'tx', 'u', 'uc', 'ud', 'ul', 'ulc', 'uld',
    'uldash', 'uldashd', 'uldashdd', 'uldb', 'ulldash', 'ulnone', 'ulth', 'ulthd', 'ulthdash',
    'ulthdashd', 'ulthdashdd', 'ulthldash', 'up', 'upr', 'v', 'viewscale', 'viewzk', 'wbitmap',
    'wbmbitspixel', 'wbmplanes', 'wbmwidthbytes', 'widctlpar', 'widowctrl', 'wmetafile', 'zwj',
    'zwnj', '{', '}', '~',
]

# Character words: the byte given to the reader's data handler.
CHAR_WORDS = {'par': 10, 'sect': 10, '\n': 10, '\r': 10, 'line': 13, 'tab': 9, '~': 160,
              '{': 123, '}': 125, '\\': 92}

# Unicode character words: (UTF-16 character, 8-bit substitute or 0).
WIDE_WORDS = {'bullet': (8226, 149), 'ldblquote': (8220, 147), 'rdblquote': (8221, 148),
              'lquote': (8216, 145), 'rquote': (8217, 146), 'endash': (8211, 150),
              'emdash': (8212, 151), 'emspace': (8195, 32), 'enspace': (8194, 32),
              'qmspace': (8197, 32), '-': (173, 173), '_': (8209, 45), 'zwnj': (8204, 0),
              'zwj': (8205, 0)}

# Special words: 0 binary data, 1 hex byte, 2 skip the group if the next word is unknown.
SPEC_WORDS = {'bin': 0, "'": 1, '*': 2}

# Destination words and their destination codes (4: the group is skipped).
DEST_WORDS = {
    'shppict': 1, 'nonshppict': 2, 'pict': 3, 'fonttbl': 5, 'stylesheet': 6, 'colortbl': 7,
    'bkmkstart': 12, 'info': 13, 'author': 14, 'title': 15, 'doccomm': 16, 'field': 17,
    'fldinst': 18, 'fldrslt': 19, 'nesttableprops': 20, 'header': 21, 'footer': 22,
    'headerl': 23, 'footerl': 24, 'headerr': 25, 'footerr': 26, 'headerf': 27, 'footerf': 28,
    'footnote': 29, 'pntxta': 30, 'pntxtb': 31, 'pn': 32, 'listtable': 34, 'list': 35,
    'listname': 36, 'listlevel': 37, 'leveltext': 38, 'levelnumbers': 39,
    'listoverridetable': 40, 'listoverride': 41, 'lfolevel': 42, 'object': 43, 'objdata': 44,
    'result': 45, 'upr': 46, 'ud': 47,
}
for w in ('nonesttables', 'buptim', 'comment', 'creatim', 'ftncn', 'ftnsep', 'ftnsepc',
          'keywords', 'operator', 'printim', 'private1', 'revtim', 'rxe', 'subject', 'tc',
          'pntext', 'listtext'):
    DEST_WORDS[w] = 4

# Property words: action -> list of (word, value, fixed). "fixed" words always mean their
# value, whatever parameter they carry; the others take their parameter, or the value when
# they have none.
PROPS = {}


def prop(action, *words, value=0, fixed=False):
    for w in words:
        PROPS[w] = (action, value, fixed)


def switch(action, pairs):
    for w, v in pairs:
        prop(action, w, value=v, fixed=True)


prop(0, 'b', value=1)
prop(1, 'i', value=1)
prop(2, 'strike', value=1)
prop(3, 'ul', value=1)
switch(3, [('ulnone', 0)])
for w, v in (('uld', 3), ('uldash', 5), ('uldashd', 9), ('uldashdd', 11), ('uldb', 2),
             ('ulldash', 7), ('ulth', 1), ('ulthd', 4), ('ulthdash', 6), ('ulthdashd', 10),
             ('ulthdashdd', 12), ('ulthldash', 8)):
    prop(4, w, value=v)
prop(5, 'ulc')
switch(6, [('ltrch', 1), ('rtlch', 2)])
prop(7, 'charscalex', value=100)
prop(8, 'expndtw')
switch(9, [('sub', 1), ('super', 2), ('nosupersub', 0)])
prop(10, 'up', value=6)
prop(11, 'dn', value=6)
prop(12, 'caps', value=1)
prop(13, 'fs', value=24)
prop(14, 'cf')
prop(15, 'chcbpat')
prop(16, 'highlight')
prop(17, 'lang')
prop(18, 'deflang')
prop(19, 'sl', value=240)
prop(20, 'slmult', value=1)
prop(21, 'pagebb', value=1)
prop(22, 'li')
prop(23, 'ri')
prop(24, 'fi')
prop(25, 'cols', value=1)
prop(26, 'pgnx')
prop(27, 'pgny')
prop(28, 'headery', value=720)
prop(29, 'footery', value=720)
prop(30, 'widowctrl', value=1)
prop(31, 'titlepg', value=1)
prop(32, 'paperw', value=12240)
prop(33, 'paperh', value=15840)
prop(34, 'margl', value=1800)
prop(35, 'margr', value=1800)
prop(36, 'margt', value=1440)
prop(37, 'margb', value=1440)
prop(38, 'pgnstart', value=1)
switch(39, [('sbknone', 0), ('sbkcol', 1), ('sbkeven', 2), ('sbkodd', 3), ('sbkpage', 4)])
switch(40, [('pgndec', 0), ('pgnucrm', 1), ('pgnlcrm', 2), ('pgnucltr', 3), ('pgnlcltr', 4)])
switch(41, [('facingp', 1)])
switch(42, [('margmirror', 1)])
switch(43, [('landscape', 1)])
prop(44, 'viewscale', value=100)
prop(45, 'viewzk')
switch(46, [('ql', 0), ('qr', 1), ('qc', 2), ('qj', 3), ('qd', 4)])
switch(47, [('ltrpar', 1), ('rtlpar', 2)])
switch(48, [('pard', 0)])
switch(49, [('plain', 0)])
switch(50, [('sectd', 0)])
prop(51, 'f')
prop(52, 'af')
prop(53, 'deff')
prop(54, 'sb')
prop(55, 'sa')
switch(56, [('chbrdr', 0)])
BORDER_STYLES = ['brdrnone', 'brdrs', 'brdrth', 'brdrsh', 'brdrdb', 'brdrdot', 'brdrdash',
                 'brdrhair', 'brdrdashsm', 'brdrdashd', 'brdrdashdd', 'brdrtriple',
                 'brdrtnthsg', 'brdrthtnsg', 'brdrtnthtnsg', 'brdrtnthmg', 'brdrthtnmg',
                 'brdrtnthtnmg', 'brdrtnthlg', 'brdrthtnlg', 'brdrtnthtnlg', 'brdrwavy',
                 'brdrwavydb', 'brdrdashdotstr', 'brdremboss', 'brdrengrave', 'brdrinset',
                 'brdroutset']
switch(57, [(w, i) for i, w in enumerate(BORDER_STYLES)])
switch(58, [('brdrl', 0), ('brdrt', 1), ('brdrr', 2), ('brdrb', 3)])
prop(59, 'brdrw', value=1)
prop(60, 'brdrcf')
prop(61, 'brsp')
prop(62, 'cbpat')
prop(63, 'cfpat')
prop(64, 'shading')
prop(65, 'outlinelevel', value=-1)
prop(66, 'ansicpg')
prop(67, 'u')
prop(68, 'uc', value=1)
prop(69, 'page')
prop(70, 'v', value=1)
switch(71, [('keep', 1)])
switch(72, [('keepn', 1)])
switch(73, [('widctlpar', 1), ('nowidctlpar', 2)])
prop(74, 'tx')
switch(75, [('tqr', 1), ('tqc', 2), ('tqdec', 3)])
switch(76, [('tldot', 1), ('tlmdot', 2), ('tlhyph', 3), ('tlul', 4), ('tlth', 4), ('tleq', 5)])
prop(77, 'jclisttab')
prop(78, 'red')
prop(79, 'green')
prop(80, 'blue')
switch(81, [('fnil', 0), ('froman', 1), ('fswiss', 2), ('fmodern', 3), ('fscript', 4),
            ('fdecor', 5), ('ftech', 6), ('fbidi', 7)])
prop(82, 'fcharset')
# A font's own code page (\cpg in the font table), which rules over its character set's.
prop(196, 'cpg')
prop(83, 's')
prop(84, 'cs')
prop(85, 'ts')
prop(86, 'ds')
prop(87, 'sbasedon')
prop(88, 'slink')
prop(89, 'snext')
switch(90, [('additive', 1)])
switch(91, [('shidden', 1)])
switch(92, [('sqformat', 1)])
# Pictures and objects.
prop(93, 'picw')
prop(94, 'pich')
prop(95, 'picscalex', value=100)
prop(96, 'picscaley', value=100)
prop(97, 'picwgoal')
prop(98, 'pichgoal')
prop(99, 'wbmwidthbytes')
prop(100, 'wbmbitspixel', value=1)
prop(101, 'wbmplanes', value=1)
switch(102, [('emfblip', 0), ('pngblip', 1), ('jpegblip', 2), ('macpict', 3),
             ('pmmetafile', 4), ('dibitmap', 6), ('wbitmap', 7)])
prop(103, 'wmetafile', value=1)
prop(104, 'picbmp', value=1)
switch(105, [('objemb', 0), ('objlink', 1), ('objautlink', 2), ('objsub', 3), ('objpub', 4),
             ('objicemb', 5), ('objhtml', 6), ('objocx', 7)])
prop(106, 'objw')
prop(107, 'objh')
# Old-style paragraph numbering.
prop(108, 'pnlvl', value=1)
switch(108, [('pnlvlbody', 10), ('pnlvlblt', 11)])
prop(109, 'pnhang', value=1)
switch(110, [('pndec', 1), ('pnlcltr', 2), ('pnucltr', 3), ('pnlcrm', 4), ('pnucrm', 5)])
prop(111, 'pnb', value=1)
prop(112, 'pni', value=1)
prop(113, 'pnul', 'pnuld', 'pnuldb', 'pnuldash', 'pnuldashd', 'pnuldashdd', 'pnulhair',
     'pnulth', 'pnulwave', 'pnulw', value=1)
switch(113, [('pnulnone', 0)])
prop(114, 'pnstrike', value=1)
prop(115, 'pncf')
prop(116, 'pnf')
prop(117, 'pnfs')
prop(118, 'pnindent')
prop(119, 'pnsp')
switch(120, [('pnql', 0), ('pnqr', 1), ('pnqc', 2)])
prop(121, 'pnstart', value=1)
prop(122, 'pnseclvl', value=1)
# Lists.
prop(123, 'listid')
prop(124, 'listoverridecount')
prop(125, 'listsimple', value=1)
prop(126, 'listoverridestartat', value=1)
prop(127, 'levelstartat', value=1)
prop(128, 'levelnfc')
prop(129, 'leveljc')
prop(130, 'levelold', value=1)
prop(131, 'levelindent')
prop(132, 'levelspace')
prop(133, 'levelfollow')
prop(134, 'levellegal', value=1)
prop(135, 'levelnorestart', value=1)
prop(137, 'ls', value=1)
prop(139, 'ilvl', value=1)
# Notes.
prop(140, 'ftnalt')
prop(141, 'chftn')
switch(142, [('ftnrstpg', 1), ('ftnrestart', 0), ('ftnrstcont', 0)])
# How footnotes and endnotes are numbered: arabic, lower and upper letters, lower and upper
# roman (the values are the style sheet's numbering kinds).
NOTE_NUMBERING = ('nar', 'nalc', 'nauc', 'nrlc', 'nruc')
switch(194, [('ftn' + w, v) for w, v in zip(NOTE_NUMBERING, (0, 1, 2, 3, 4))])
switch(195, [('aftn' + w, v) for w, v in zip(NOTE_NUMBERING, (0, 1, 2, 3, 4))])
# Tables.
prop(143, 'row', 'nestrow')
prop(144, 'cell', 'nestcell')
prop(145, 'intbl', value=1)
prop(146, 'itap', value=1)
prop(147, 'lastrow', value=1)
switch(148, [('trowd', 0)])
switch(149, [('trql', 0), ('trqr', 1), ('trqc', 2)])
prop(150, 'trgaph')
prop(151, 'trleft')
prop(152, 'trrh')
prop(153, 'trhdr', value=1)
for i, w in enumerate(('trpaddl', 'trpaddr', 'trpaddt', 'trpaddb')):
    prop(154 + i, w)
for i, w in enumerate(('trpaddfl', 'trpaddfr', 'trpaddft', 'trpaddfb')):
    prop(158 + i, w)
for i, w in enumerate(('trspdl', 'trspdr', 'trspdt', 'trspdb')):
    prop(162 + i, w)
for i, w in enumerate(('trspdfl', 'trspdfr', 'trspdft', 'trspdfb')):
    prop(166 + i, w)
prop(170, 'trwWidth')
prop(171, 'trftsWidth')
prop(172, 'trkeep', value=1)
switch(173, [('clvmgf', 1), ('clvmrg', 2)])
switch(174, [('clmgf', 1), ('clmrg', 2)])
switch(175, [('cltxtbrl', 1), ('cltxbtlr', 2)])
prop(176, 'clwWidth')
prop(177, 'clftsWidth')
prop(178, 'clcbpat', 'clcbpatraw')
prop(179, 'clcfpat')
prop(180, 'clshdng')
switch(181, [('clvertalt', 0), ('clvertalb', 1), ('clvertalc', 2)])
prop(182, 'cellx')
switch(183, [('trbrdrl', 0), ('trbrdrt', 1), ('trbrdrr', 2), ('trbrdrb', 3)])
switch(184, [('trbrdrh', 0), ('trbrdrv', 1)])
switch(185, [('clbrdrl', 0), ('clbrdrt', 1), ('clbrdrr', 2), ('clbrdrb', 3)])
switch(186, [('absnoovrlp', 1)])
prop(188, 'quilletcbw')
prop(189, 'quilletcbh')
prop(190, 'quillettbw')
prop(191, 'quilletcbwtw')
prop(192, 'quilletcbhtw')
prop(193, 'quillettbwtw')

# What the words change: character words flush pending text before they act.
CHAR_AFFECT = set('''af b caps cf charscalex chcbpat cpg dn expndtw f fcharset fs highlight i lang
    ltrch nosupersub plain rtlch strike sub super uc ul ulc uld uldash uldashd uldashdd uldb
    ulldash ulnone ulth ulthd ulthdash ulthdashd ulthdashdd ulthldash up v'''.split())
PARA_AFFECT = set(BORDER_STYLES) | set('''absnoovrlp brdrl brdrt brdrr brdrb brdrw brdrcf brsp
    cbpat cfpat shading clbrdrl clbrdrt clbrdrr clbrdrb trbrdrl trbrdrt trbrdrr trbrdrb trbrdrh
    trbrdrv fi li ri sb sa sl slmult ilvl ls jclisttab keep keepn pagebb pard ql qr qc qj qd
    ltrpar rtlpar widctlpar nowidctlpar outlinelevel tx tqr tqc tqdec tldot tlmdot tlhyph tlul
    tlth tleq'''.split())


def c_string(word):
    out = '"'
    for ch in word:
        if ch == '\n':
            out += '\\n'
        elif ch == '\r':
            out += '\\r'
        elif ch in '\\"':
            out += '\\' + ch
        else:
            out += ch
    return out + '"'


# Each table, the kind of its records and how a record gives (value, fixed, action or
# character); a word takes the first table that has it.
KINDS = [
    (CHAR_WORDS, 'rtf_kwd_Char', lambda r: (0, False, r)),
    (WIDE_WORDS, 'rtf_kwd_WideChar', lambda r: (r[0], False, r[1])),
    (SPEC_WORDS, 'rtf_kwd_Spec', lambda r: (0, False, r)),
    (DEST_WORDS, 'rtf_kwd_Dest', lambda r: (0, False, r)),
    (PROPS, 'rtf_kwd_Prop', lambda r: (r[1], r[2], r[0])),
]


def record(word):
    for table, kind, fields in KINDS:
        if word in table:
            return (kind,) + fields(table[word])
    sys.exit('no record for %r' % word)


def main():
    words = SORTED_WORDS
    if len(words) != 411:
        sys.exit('expected 411 words, got %d' % len(words))
    if [w.encode('latin-1') for w in words] != sorted(w.encode('latin-1') for w in words):
        sys.exit('the words are not in byte order')
    rows = []
    for w in words:
        kind, value, fixed, idx = record(w)
        affect = 'rtf_af_None'
        if kind == 'rtf_kwd_Prop' and w in CHAR_AFFECT:
            affect = 'rtf_af_CharProp'
        elif kind == 'rtf_kwd_Prop' and w in PARA_AFFECT:
            affect = 'rtf_af_ParaProp'
        rows.append('    {%s, %d, %s, TQLRTFKeywordType::%s, %d, TQLRTFKeywordAffect::%s},' % (
            c_string(w), value, 'true' if fixed else 'false', kind, idx, affect))
    known = set(words)
    for table in (CHAR_WORDS, WIDE_WORDS, SPEC_WORDS, DEST_WORDS, PROPS, CHAR_AFFECT,
                  PARA_AFFECT):
        for w in table:
            if w not in known:
                sys.exit('%r has a record but is not in the word list' % w)
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    path = os.path.join(root, 'richtext', 'model', 'rtf', 'RTFKeywordTable.inc')
    with open(path, 'w') as f:
        f.write('// Written by scripts/gen_rtf_keywords.py; edit the script, not this file.\n')
        f.write('// The control words in case-sensitive byte order of their keywords.\n')
        f.write('// clang-format off\n')
        f.write('\n'.join(rows) + '\n')
        f.write('// clang-format on\n')


if __name__ == '__main__':
    main()
