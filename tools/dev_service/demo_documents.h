/*
 * Builds complete files in memory by appending bytes, with Qt's containers and strings as the only
 * library help. demoDocuments() at the end calls one maker for each binary format and writes its
 * text files inline. The three office makers only supply XML parts, which storedZip() turns into a
 * package; storedZip() and makePng() share crc32() and littleEndian(). The functions keep no state
 * between calls, so the same arguments give the same bytes. The PDF and ZIP writers take offsets
 * from the current length of the output, so the order in which they append is part of the format.
 */
#pragma once
// Demo documents of the development service, made in code (the tests of the preview use them too):
// a PDF with pages of Helvetica text ("Page <n> <word>", "limit <n> mg") and an outline ("第一章"
// on page 1 with the child "1.1 小节" on page 2, an untitled entry on page 3 and "附录" without
// destination); small stored ZIP packages for the office formats; a PNG; the other demo files.

#include <QByteArray>
#include <QList>
#include <QString>
#include <algorithm>
#include <cstdint>

namespace veltro::dev {

// Writes a title as a PDF hexadecimal string in big-endian UTF-16, marked by the leading FEFF,
// because a plain literal string could not carry the Chinese titles. "第一章" becomes
// <FEFF7B2C4E007AE0>.
inline QByteArray pdfTitle(const QString &title) {
  QByteArray hex = "<FEFF";
  // Goes through UTF-16 units, so a character outside the basic plane gives its two surrogates, as
  // UTF-16 needs. The padding keeps four digits per unit: "1" is 31 in hex and has to appear as
  // 0031, or the digits after it would shift.
  for (const QChar c : title) hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
  return hex + ">";
}

// Fills a table of object bodies first and serialises it afterwards, so objects can refer to
// numbers whose bodies come later. pages has to be at least 1, since the outline points at pages.
// extraWord goes into a PDF literal string as it is, so it must not hold backslashes or unbalanced
// parentheses.
inline QByteArray makeOutlinedPdf(int pages, const QByteArray &extraWord = "emission") {
  QList<QByteArray> objects;  // object n is objects[n - 1]
  const int catalog = 1, pageTree = 2, outlines = 3, font = 4;
  const int firstPage = 5;  // page i: 5 + 2i, its content 6 + 2i
  // The outline items follow the last page's content. With 30 pages the pages and contents take
  // objects 5 to 64, and the four items take 65 to 68.
  const int firstItem = firstPage + 2 * pages;
  const int chapter = firstItem, section = firstItem + 1, untitled = firstItem + 2, appendix = firstItem + 3;
  const auto ref = [](int n) { return QByteArray::number(n) + " 0 R"; };
  // page counts from 0 here. The destination is the top left corner of the page, 792 being the
  // page height in the MediaBox below; the last 0 leaves the reader's zoom unchanged.
  const auto dest = [&](int page) { return "[" + ref(firstPage + 2 * page) + " /XYZ 0 792 0]"; };
  // appendix is the highest object number, so it is also the size of the table. A further object
  // has to raise this size and be given a number of its own.
  objects.resize(appendix);
  objects[catalog - 1] = "<< /Type /Catalog /Pages " + ref(pageTree) + " /Outlines " + ref(outlines) + " >>";
  QByteArray kids;
  for (int i = 0; i < pages; ++i) kids += ref(firstPage + 2 * i) + " ";
  objects[pageTree - 1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
  objects[outlines - 1] = "<< /Type /Outlines /First " + ref(chapter) + " /Last " + ref(appendix) + " /Count 3 >>";
  objects[font - 1] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  for (int i = 0; i < pages; ++i) {
    // The second Td is relative to the start of the first line, so the limit stands at height 700
    // - 40 = 660. For i = 2 the page reads "Page 3 permit" and "limit 30 mg" when extraWord is
    // "permit".
    const QByteArray text = "BT /F1 24 Tf 72 700 Td (Page " + QByteArray::number(i + 1) + " " + extraWord +
                            ") Tj 0 -40 Td (limit " + QByteArray::number((i + 1) * 10) + " mg) Tj ET";
    objects[firstPage + 2 * i - 1] = "<< /Type /Page /Parent " + ref(pageTree) +
                                     " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + ref(font) +
                                     " >> >> /Contents " + ref(firstPage + 2 * i + 1) + " >>";
    // This index is the content object: number 6 + 2i sits at index 5 + 2i. The length counts only
    // the bytes of text, not the line breaks that set it off from the stream keywords.
    objects[firstPage + 2 * i] = "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream";
  }
  objects[chapter - 1] = "<< /Title " + pdfTitle(QStringLiteral("第一章")) + " /Parent " + ref(outlines) + " /Next " +
                         ref(untitled) + " /First " + ref(section) + " /Last " + ref(section) + " /Count 1 /Dest " +
                         dest(0) + " >>";
  // The minimum keeps the destination inside a short document: with one page the section points at
  // page index 0 instead of a page that does not exist. The untitled entry below does the same
  // with index 2.
  objects[section - 1] = "<< /Title " + pdfTitle(QStringLiteral("1.1 小节")) + " /Parent " + ref(chapter) + " /Dest " +
                         dest(std::min(1, pages - 1)) + " >>";
  objects[untitled - 1] = "<< /Title () /Parent " + ref(outlines) + " /Prev " + ref(chapter) + " /Next " +
                          ref(appendix) + " /Dest " + dest(std::min(2, pages - 1)) + " >>";
  // The last top-level item, so it has /Prev but no /Next. Leaving out /Dest is deliberate test
  // data: a reader of the outline has to cope with an entry that leads nowhere.
  objects[appendix - 1] = "<< /Title " + pdfTitle(QStringLiteral("附录")) + " /Parent " + ref(outlines) + " /Prev " +
                          ref(untitled) + " >>";
  // The comment line with bytes above 127 is the usual PDF sign that the file is binary, so that
  // transfer tools do not treat it as text.
  QByteArray out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  QList<qsizetype> offsets;
  for (int i = 0; i < objects.size(); ++i) {
    // The offset has to be taken before the object is appended. The header above is 15 bytes long,
    // so object 1 starts at offset 15.
    offsets.append(out.size());
    out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = out.size();
  // One more than the number of objects, because the table starts with the entry for object 0, the
  // head of the free list. With 30 pages there are 68 objects and 69 entries; /Size in the trailer
  // uses the same count.
  out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  // PDF readers find an entry by multiplication, so each one must be exactly 20 bytes, including
  // the space before the line break. Object 1 gives "0000000015 00000 n " and the line break.
  for (const qsizetype offset : offsets) out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root " + ref(catalog) + " >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return out;
}

// The reflected CRC-32 that both ZIP and PNG prescribe, worked out bit by bit without a table,
// which is fast enough for small files. Empty input gives 0.
inline std::uint32_t crc32(QByteArrayView bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    // The cast matters where char is signed: a byte such as 0xFF would otherwise widen to
    // 0xFFFFFFFF and disturb the upper 24 bits.
    crc ^= std::uint8_t(c);
    // 0 - (crc & 1) is a mask of all ones when the low bit is set and zero otherwise, so the
    // polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Gives the low `bytes` bytes of the value, lowest first, and drops the higher ones: 300 in two
// bytes is 2C 01. bytes must not exceed 4, as a shift by 32 or more is undefined for this type.
inline QByteArray littleEndian(std::uint32_t value, int bytes) {
  QByteArray out;
  for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
  return out;
}

// The byte order of PNG and of the zlib checksum, always four bytes: 320 becomes 00 00 01 40.
inline QByteArray bigEndian(std::uint32_t value) {
  QByteArray out;
  for (int i = 3; i >= 0; --i) out += char((value >> (8 * i)) & 0xFF);
  return out;
}

// A ZIP archive whose entries are stored (not compressed).
inline QByteArray storedZip(const QList<std::pair<QByteArray, QByteArray>> &entries) {
  QByteArray out;
  // The central directory grows beside the entries because it has to follow all of them in the
  // archive.
  QByteArray directory;
  for (const auto &[name, data] : entries) {
    const std::uint32_t crc = crc32(data);
    // The 26 bytes that the local header and the directory record have in common, in the order the
    // format fixes. The size appears twice, as compressed and uncompressed size, which are equal
    // for stored data. Sizes have four bytes and the name length two, so larger values would be
    // cut off.
    const QByteArray common = littleEndian(20, 2) + littleEndian(0, 2) + littleEndian(0, 2) + littleEndian(0, 2) +
                              littleEndian(0x21, 2) + littleEndian(crc, 4) + littleEndian(std::uint32_t(data.size()), 4) +
                              littleEndian(std::uint32_t(data.size()), 4) + littleEndian(std::uint32_t(name.size()), 2) +
                              littleEndian(0, 2);
    // out.size() is the offset of this entry's local header, so the directory record has to be
    // written before the entry is appended to out. The first offset is 0; after an entry with a
    // 19-byte name the next one is 30 + 19 + the size of its data.
    directory += "PK\x01\x02" + littleEndian(20, 2) + common + littleEndian(0, 2) + littleEndian(0, 2) +
                 littleEndian(0, 2) + littleEndian(0, 4) + littleEndian(std::uint32_t(out.size()), 4) + name;
    out += "PK\x03\x04" + common + name + data;
  }
  // Taken before the directory is appended, since the closing record has to say where the
  // directory begins. The entry count in that record has two bytes, which limits the archive to
  // 65535 entries.
  const std::uint32_t start = std::uint32_t(out.size());
  out += directory;
  out += "PK\x05\x06" + littleEndian(0, 2) + littleEndian(0, 2) + littleEndian(std::uint32_t(entries.size()), 2) +
         littleEndian(std::uint32_t(entries.size()), 2) + littleEndian(std::uint32_t(directory.size()), 4) +
         littleEndian(start, 4) + littleEndian(0, 2);
  return out;
}

// The text becomes a single run in a single paragraph. It is inserted into the XML without
// escaping, so it must not contain "<" or "&".
inline QByteArray makeDocx(const QString &text) {
  // A reader starts at the root relationships, which lead to word/document.xml, and takes the type
  // of that part from the content types. Renaming the part means changing all three places.
  return storedZip({{"[Content_Types].xml",
                     R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)"},
                    {"_rels/.rels",
                     R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)"},
                    {"word/document.xml",
                     R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>)" +
                         text.toUtf8() +
                         // An A4 page with the usual margins, as a word processor writes it.
                         R"(</w:t></w:r></w:p><w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1800" w:bottom="1440" w:left="1800"/></w:sectPr></w:body></w:document>)"}});
}

// One sheet with the text COD in A1 and the number 42 in B1. The text is an inline string, which
// spares the package a shared string table; B1 has no type attribute and is therefore a number.
// The sheet's rId1 has to match the Id in the workbook's relationships.
inline QByteArray makeXlsx() {
  return storedZip({{"[Content_Types].xml",
                     R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>)"},
                    {"_rels/.rels",
                     R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
                    {"xl/workbook.xml",
                     R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
                    {"xl/_rels/workbook.xml.rels",
                     R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
                    {"xl/worksheets/sheet1.xml",
                     R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>COD</t></is></c><c r="B1"><v>42</v></c></row></sheetData></worksheet>)"}});
}

// One slide with a title and a line of text, on the smallest master, layout and theme a
// presentation program accepts.
inline QByteArray makePptx() {
  // A plain pointer, so it can only be joined to a QByteArray; that is why the parts below wrap
  // their first literal in QByteArray before adding it.
  const char *ns = R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";
  const QByteArray relsHead = R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  // Ends with a slash so that the kind of relationship (slide, slideLayout, theme) can follow
  // directly.
  const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  const QByteArray emptyTree = R"(<p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/></p:spTree>)";
  // Positions are in EMU, 914400 to the inch, and size is in hundredths of a point, so 3600 is 36
  // pt. The left edge of 685800 and the width of 7772400 leave 685800 free on the right of the
  // 9144000 wide slide. The text is inserted without XML escaping.
  const auto textBox = [](int id, int y, int height, int size, bool bold, const QByteArray &text) {
    return QByteArray(R"(<p:sp><p:nvSpPr><p:cNvPr id=")") + QByteArray::number(id) +
           R"(" name="Text"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x="685800" y=")" +
           QByteArray::number(y) + R"("/><a:ext cx="7772400" cy=")" + QByteArray::number(height) +
           R"("/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="zh-CN" sz=")" +
           QByteArray::number(size) + (bold ? R"(" b="1">)" : R"(">)") +
           R"(<a:solidFill><a:srgbClr val="1F2329"/></a:solidFill></a:rPr><a:t>)" + text + "</a:t></a:r></a:p></p:txBody></p:sp>";
  };
  // The ids 2 and 3 follow the 1 of the enclosing group, as shape ids have to differ within a
  // slide. The title box ends at 1371600 + 914400 = 2286000, half an inch above the second box.
  const QByteArray slideTree = R"(<p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>)" +
                               textBox(2, 1371600, 914400, 3600, true, "2026 年度环保工作汇报（演示）") +
                               textBox(3, 2743200, 685800, 2000, false, "总排口 COD 月均 32.5 mg/L，达标排放") + "</p:spTree>";
  // The relationships form the chain presentation, slide, layout, master, theme, and the master
  // also points back to its layout. Each r:id in a part must match an Id in the .rels file of that
  // same part, and targets are relative to the part's folder, hence the "../". A new part also
  // needs its content type in the first entry.
  return storedZip(
      {{"[Content_Types].xml",
        R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/><Override PartName="/ppt/slides/slide1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slide+xml"/><Override PartName="/ppt/slideLayouts/slideLayout1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml"/><Override PartName="/ppt/slideMasters/slideMaster1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml"/><Override PartName="/ppt/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/></Types>)"},
       {"_rels/.rels", relsHead + R"(<Relationship Id="rId1" Type=")" + rel + R"(officeDocument" Target="ppt/presentation.xml"/></Relationships>)"},
       {"ppt/presentation.xml",
        QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?><p:presentation )") + ns +
            R"(><p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst><p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst><p:sldSz cx="9144000" cy="5143500"/><p:notesSz cx="6858000" cy="9144000"/></p:presentation>)"},
       {"ppt/_rels/presentation.xml.rels",
        relsHead + R"(<Relationship Id="rId1" Type=")" + rel + R"(slideMaster" Target="slideMasters/slideMaster1.xml"/><Relationship Id="rId2" Type=")" +
            rel + R"(slide" Target="slides/slide1.xml"/><Relationship Id="rId3" Type=")" + rel + R"(theme" Target="theme/theme1.xml"/></Relationships>)"},
       {"ppt/slides/slide1.xml",
        QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?><p:sld )") + ns +
            R"(><p:cSld><p:bg><p:bgPr><a:solidFill><a:srgbClr val="FFFFFF"/></a:solidFill><a:effectLst/></p:bgPr></p:bg>)" + slideTree +
            "</p:cSld></p:sld>"},
       {"ppt/slides/_rels/slide1.xml.rels",
        relsHead + R"(<Relationship Id="rId1" Type=")" + rel + R"(slideLayout" Target="../slideLayouts/slideLayout1.xml"/></Relationships>)"},
       {"ppt/slideLayouts/slideLayout1.xml",
        QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?><p:sldLayout )") + ns + "><p:cSld>" + emptyTree + "</p:cSld></p:sldLayout>"},
       {"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
        relsHead + R"(<Relationship Id="rId1" Type=")" + rel + R"(slideMaster" Target="../slideMasters/slideMaster1.xml"/></Relationships>)"},
       {"ppt/slideMasters/slideMaster1.xml",
        QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?><p:sldMaster )") + ns + "><p:cSld>" + emptyTree +
            R"(</p:cSld><p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/><p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst></p:sldMaster>)"},
       {"ppt/slideMasters/_rels/slideMaster1.xml.rels",
        relsHead + R"(<Relationship Id="rId1" Type=")" + rel + R"(slideLayout" Target="../slideLayouts/slideLayout1.xml"/><Relationship Id="rId2" Type=")" +
            rel + R"(theme" Target="../theme/theme1.xml"/></Relationships>)"},
       {"ppt/theme/theme1.xml",
        R"(<?xml version="1.0" encoding="UTF-8"?><a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Demo"><a:themeElements><a:clrScheme name="Demo"><a:dk1><a:srgbClr val="000000"/></a:dk1><a:lt1><a:srgbClr val="FFFFFF"/></a:lt1><a:dk2><a:srgbClr val="1F2329"/></a:dk2><a:lt2><a:srgbClr val="F2F3F5"/></a:lt2><a:accent1><a:srgbClr val="00695C"/></a:accent1><a:accent2><a:srgbClr val="3478F6"/></a:accent2><a:accent3><a:srgbClr val="16AD65"/></a:accent3><a:accent4><a:srgbClr val="F5A400"/></a:accent4><a:accent5><a:srgbClr val="EF4755"/></a:accent5><a:accent6><a:srgbClr val="7161E8"/></a:accent6><a:hlink><a:srgbClr val="3478F6"/></a:hlink><a:folHlink><a:srgbClr val="7161E8"/></a:folHlink></a:clrScheme><a:fontScheme name="Demo"><a:majorFont><a:latin typeface="Arial"/><a:ea typeface=""/><a:cs typeface=""/></a:majorFont><a:minorFont><a:latin typeface="Arial"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont></a:fontScheme><a:fmtScheme name="Demo"><a:fillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:fillStyleLst><a:lnStyleLst><a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln><a:ln w="25400"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln><a:ln w="38100"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln></a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>)"}});
}

// An OLE compound file header and empty sectors: enough to be recognised as a legacy document.
inline QByteArray makeLegacyXls() {
  QByteArray out("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  // Pads the 8-byte signature to a 512-byte header. The whole file is 1536 bytes and holds no
  // workbook, so it suits type detection but not reading cells.
  out += QByteArray(512 - 8, '\0');
  out += QByteArray(1024, '\xFF');
  return out;
}

// A PNG of width x height in two colours (stored deflate blocks, so no compressor is needed).
inline QByteArray makePng(int width, int height) {
  // The uncompressed image: each row is a filter byte followed by three bytes per pixel. Width and
  // height have to be at least 1, as PNG allows no empty image.
  QByteArray raw;
  for (int y = 0; y < height; ++y) {
    // Filter type 0, meaning that the row's bytes stand for themselves.
    raw += '\0';
    for (int x = 0; x < width; ++x) {
      // A checkerboard of 16-pixel squares: (0, 0) adds up to 0 and takes the first colour, (16,
      // 0) gives 1 and takes the second, (16, 16) gives 2 and the first again.
      const bool band = ((x / 16) + (y / 16)) % 2 == 0;
      raw += band ? QByteArray("\x2E\x8B\x57", 3) : QByteArray("\xE8\xF5\xEC", 3);
    }
  }
  QByteArray zlib("\x78\x01", 2);
  // A stored block has a 16-bit length, so the data is split at 65535 bytes. For 320 x 200 there
  // are 200 * (1 + 960) = 192200 bytes, which makes two full blocks and one of 61130.
  for (qsizetype at = 0; at < raw.size(); at += 65535) {
    const qsizetype length = std::min<qsizetype>(65535, raw.size() - at);
    // The block header is 1 only for the last block; a decoder stops there and expects the
    // checksum next.
    zlib += char(at + length >= raw.size() ? 1 : 0);
    // The length is followed by its complement, which decoders compare: 61130 goes with 4405, and
    // the two add up to 65535.
    zlib += littleEndian(std::uint32_t(length), 2) + littleEndian(std::uint32_t(~length & 0xFFFF), 2);
    zlib += raw.mid(at, length);
  }
  // Adler-32 over the uncompressed rows, not over the blocks. Reducing both sums at each step
  // keeps them below 65521, so b fits the upper 16 bits when they are combined.
  std::uint32_t a = 1, b = 0;
  for (const char c : raw) {
    a = (a + std::uint8_t(c)) % 65521;
    b = (b + a) % 65521;
  }
  zlib += bigEndian((b << 16) | a);
  // The length counts the data alone, while the checksum covers the type and the data.
  const auto chunk = [](const QByteArray &type, const QByteArray &data) {
    return bigEndian(std::uint32_t(data.size())) + type + data + bigEndian(crc32(type + data));
  };
  QByteArray header = bigEndian(std::uint32_t(width)) + bigEndian(std::uint32_t(height));
  // The explicit length is needed because the literal contains zero bytes, at which the plain
  // constructor would stop. The first two bytes say 8 bits per channel and RGB without alpha,
  // which has to agree with the three bytes per pixel above.
  header += QByteArray("\x08\x02\x00\x00\x00", 5);
  return QByteArray("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib) + chunk("IEND", {});
}

// A complete file in memory; the name includes the extension.
struct DemoDocument {
  QString name;
  QByteArray bytes;
};

// The files every identity context of the development service starts with.
inline QList<DemoDocument> demoDocuments() {
  // Built anew on each call, so callers that need the files repeatedly should keep the list. The
  // CSV begins with a UTF-8 byte order mark, which helps spreadsheet programs to read the Chinese
  // headings correctly.
  return {
      {QStringLiteral("排污许可证（演示）.pdf"), makeOutlinedPdf(30, "permit")},
      {QStringLiteral("监测数据（演示）.csv"),
       QByteArray("\xEF\xBB\xBF") + QStringLiteral("时间,点位,COD(mg/L),氨氮(mg/L)\n2026-12-01,总排口,32.5,1.2\n2026-12-02,总排口,29.8,1.1\n"
                                                   "2026-12-03,总排口,35.1,1.4\n").toUtf8()},
      {QStringLiteral("自行监测方案（演示）.md"),
       QStringLiteral("# 自行监测方案\n\n## 监测点位\n\n- 总排口：COD、氨氮，每日\n- 雨水排口：pH，每月\n\n"
                      "详见 [排污许可管理条例](https://www.example.cn/rules)。\n\n| 点位 | 项目 |\n| --- | --- |\n| 总排口 | COD |\n")
           .toUtf8()},
      {QStringLiteral("巡检记录（演示）.txt"),
       QStringLiteral("2026-12-01 巡检：污水处理站运行正常。\n2026-12-02 巡检：更换在线监测试剂。\n").toUtf8()},
      {QStringLiteral("厂区平面图（演示）.png"), makePng(320, 200)},
      {QStringLiteral("环评报告（演示）.docx"), makeDocx(QStringLiteral("环境影响报告书（演示）"))},
      {QStringLiteral("排放台账（演示）.xlsx"), makeXlsx()},
      {QStringLiteral("汇报材料（演示）.pptx"), makePptx()},
      {QStringLiteral("旧版台账（演示）.xls"), makeLegacyXls()},
  };
}

}  // namespace veltro::dev
