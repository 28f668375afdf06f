#!/usr/bin/env python3
"""Writes a DOCX whose header holds many PAGE and NUMPAGES fields, for the Word to PDF
timings of bench/README.md ("Header page fields").

  make_header_fields_docx.py OUT.docx [FIELDS] [PAGES]

The header is three right-aligned paragraphs that hold FIELDS fields between them (282 by
default: "p.", a tab, a PAGE field, a blank, a NUMPAGES field, a blank, again and again), a
positional tab at the start of the first; the pages are numbered from 2^31 - 1 in lower-case
letters. The body is PAGES paragraphs (3,000 by default), each but the last ending in a page
break, so the header is laid out for every page.
"""
import sys
import zipfile

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" ' \
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
RUN = '<w:r><w:rPr><w:rFonts w:ascii="Caladea" w:hAnsi="Caladea"/></w:rPr>{}</w:r>'


def field(code):
    return (RUN.format('<w:fldChar w:fldCharType="begin"/>') +
            RUN.format('<w:instrText xml:space="preserve"> {} </w:instrText>'.format(code)) +
            RUN.format('<w:fldChar w:fldCharType="separate"/>') + RUN.format('<w:t>1</w:t>') +
            RUN.format('<w:fldChar w:fldCharType="end"/>'))


def header(fields):
    paras = []
    per = [fields // 3 + (1 if k < fields % 3 else 0) for k in range(3)]
    for k, n in enumerate(per):
        body = ''
        if k == 0:
            body += RUN.format('<w:ptab w:relativeTo="margin" w:alignment="right" w:leader="none"/>')
        for i in range(n):
            if i % 2 == 0:
                body += RUN.format('<w:t xml:space="preserve">p.</w:t>') + RUN.format('<w:tab/>')
                body += field('PAGE')
            else:
                body += field('NUMPAGES')
            body += RUN.format('<w:t xml:space="preserve"> </w:t>')
        paras.append('<w:p><w:pPr><w:jc w:val="right"/></w:pPr>{}</w:p>'.format(body))
    return '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:hdr {}>{}</w:hdr>'.format(
        W, ''.join(paras))


def document(pages):
    body = []
    for i in range(pages):
        brk = '<w:r><w:br w:type="page"/></w:r>' if i + 1 < pages else ''
        body.append('<w:p><w:r><w:t>body</w:t></w:r>{}</w:p>'.format(brk))
    sect = ('<w:sectPr><w:headerReference w:type="default" r:id="rIdH"/>'
            '<w:pgSz w:w="12240" w:h="15840"/>'
            '<w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="720" '
            'w:footer="720" w:gutter="0"/>'
            '<w:pgNumType w:fmt="lowerLetter" w:start="2147483647"/></w:sectPr>')
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<w:document {}><w:body>{}{}</w:body></w:document>'.format(W, ''.join(body), sect))


def main():
    out = sys.argv[1]
    fields = int(sys.argv[2]) if len(sys.argv) > 2 else 282
    pages = int(sys.argv[3]) if len(sys.argv) > 3 else 3000
    types = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
             '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
             '<Override PartName="/word/header1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"/>'
             '</Types>')
    rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>'
            '</Relationships>')
    doc_rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                '<Relationship Id="rIdH" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header" Target="header1.xml"/>'
                '</Relationships>')
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml', types)
        z.writestr('_rels/.rels', rels)
        z.writestr('word/_rels/document.xml.rels', doc_rels)
        z.writestr('word/document.xml', document(pages))
        z.writestr('word/header1.xml', header(fields))


if __name__ == '__main__':
    main()
