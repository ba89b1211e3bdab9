# Reads a document back as UTF-8 text on standard output, through outside readers:
#   rtf FILE     unrtf's HTML, whose entities are exact
#   html FILE    html.parser with the charset the file declares
#   svg FILE     the XML's text elements
#   pdf FILE     pdftotext
#   xlrd FILE    every cell of every sheet
#   csv FILE     every field, the header row wks2csv adds left out
#   text FILE    UTF-8, as LibreOffice writes it
#   decode FILE CODEPAGE   Python's own decoding, for the expectations
import csv, html, html.parser, io, re, subprocess, sys
import xml.etree.ElementTree as ET

kind, path = sys.argv[1], sys.argv[2]
out = sys.stdout
if kind == 'rtf':
    data = subprocess.run(['unrtf', '--html', path], capture_output=True, check=True).stdout
    m = re.search(rb'charset=([-\w]+)', data)
    t = data.decode(m.group(1).decode() if m else 'utf-8')
    t = t[t.lower().find('<body'):]
    out.write(html.unescape(re.sub(r'<[^>]*>', '', t)))
elif kind == 'html':
    data = open(path, 'rb').read()
    charset = re.search(rb'charset=([-\w]+)', data).group(1).decode()
    class Body(html.parser.HTMLParser):
        def __init__(self):
            super().__init__(convert_charrefs=True)
            self.text, self.inside = [], False
        def handle_starttag(self, tag, attrs):
            self.inside = self.inside or tag == 'body'
        def handle_data(self, d):
            if self.inside:
                self.text.append(d)
    p = Body()
    p.feed(data.decode(charset))
    out.write(''.join(p.text))
elif kind == 'svg':
    root = ET.parse(path).getroot()
    out.write(''.join(e.text or '' for e in root.iter('{http://www.w3.org/2000/svg}text')))
elif kind == 'pdf':
    out.write(subprocess.run(['pdftotext', '-enc', 'UTF-8', path, '-'], capture_output=True,
                             check=True).stdout.decode('utf-8'))
elif kind == 'xlrd':
    import xlrd
    for sh in xlrd.open_workbook(path).sheets():
        for r in range(sh.nrows):
            out.write(''.join(str(sh.cell_value(r, c)) for c in range(sh.ncols)) + '\n')
elif kind == 'csv':
    rows = list(csv.reader(io.StringIO(open(path, encoding='utf-8').read())))
    if rows and all(re.fullmatch(r'Col\d+', f) for f in rows[0]):
        rows = rows[1:]
    out.write('\n'.join(''.join(r) for r in rows))
elif kind == 'text':
    out.write(open(path, encoding='utf-8-sig').read())
elif kind == 'decode':
    out.write(open(path, 'rb').read().decode('cp' + sys.argv[3]))
else:
    sys.exit('unknown kind ' + kind)
