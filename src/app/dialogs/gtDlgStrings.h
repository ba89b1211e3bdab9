/*
 * Keeps the visible text apart from the code that builds the widgets, as inline constants that
 * several source files can include without clashing definitions. The dialog helpers read such
 * strings as Latin-1, so a UTF-8 accented letter would show as two wrong characters. The arrays
 * fit FillCombo, which stores each position as the entry's value; their order therefore carries
 * meaning, and moving an entry changes what a selection stands for. Texts with %1 are templates
 * for QString::arg.
 */
#pragma once
// The setup dialogs' string table: every caption, list entry and message they show.
#include <array>

namespace qapp::dlgstr {

// Common pages.
inline constexpr const char* PageRange = "Page Range";
inline constexpr const char* AllPages = "All Pages";
// Where a caption ends in a colon, the colon is part of the string, so code that builds a label
// from it need not add one.
inline constexpr const char* Pages = "Pages:";
// The example uses just the characters FilterPageRange keeps: digits, comma and hyphen. It stands
// for ten pages: 1, 3 and the eight from 5 to 12. A space typed after a comma would be dropped by
// that filter.
inline constexpr const char* PagesExample =
    "Enter page numbers and/or page ranges separated by commas. For example, 1,3,5-12";
inline constexpr const char* Preferences = "Preferences";
inline constexpr const char* Content = "Content";
inline constexpr const char* OpenAfterCreate = "Open After Create";
inline constexpr const char* ProcessAfterEachPage = "Process After Each Page";
inline constexpr const char* ActiveHyperLinks = "Active HyperLinks";
inline constexpr const char* ItemsToRender = "Items To Render";
inline constexpr const char* Text = "Text";
inline constexpr const char* Shape = "Shape";
inline constexpr const char* Image = "Image";
// The singular name is the caption and the plural OutputImageFormats holds the entries. The same
// pairing is used below for page layouts, page modes, transition effects, compression levels, font
// encodings, colour types and unit specifiers.
inline constexpr const char* OutputImageFormat = "Output Image Format:";
inline constexpr const char* JPEGQuality = "JPEG Quality:";
inline constexpr const char* ImagePixelFormat = "Image Pixel Format:";
inline constexpr const char* SourceDPI = "Source DPI:";
inline constexpr const char* Background = "Background";
inline constexpr const char* BackgroundImage = "Background Image:";
inline constexpr const char* BackgroundDisplayType = "Background Display Type:";
inline constexpr const char* SelectImage = "Select Image";
inline constexpr const char* Clear = "Clear";
inline constexpr const char* Preview = "Preview";
inline constexpr const char* BackgroundColor = "Background Color:";
inline constexpr const char* DocumentInformation = "Document Information";
inline constexpr const char* Author = "Author:";
inline constexpr const char* Creator = "Creator:";
inline constexpr const char* Keywords = "Keywords:";
inline constexpr const char* Subject = "Subject:";
inline constexpr const char* Title = "Title:";
inline constexpr const char* OK = "OK";
inline constexpr const char* Cancel = "Cancel";

// Through FillCombo "BMP" carries 0 and "CCITT4" carries 6. The array size is written out: one
// entry too many fails to compile, but one too few leaves a null pointer at the end and so a blank
// list entry.
inline constexpr std::array<const char*, 7> OutputImageFormats = {"BMP",      "JPEG",   "GIF",   "PNG",
                                                                  "Metafile", "CCITT3", "CCITT4"};
// The platform's pixel formats; the last ("Custom") is not offered.
inline constexpr std::array<const char*, 9> PixelFormats = {"Device", "1 bit",  "4 bit",  "8 bit", "15 bit",
                                                            "16 bit", "24 bit", "32 bit", "Custom"};
// After "Tile" at 0 come nine anchor points, row by row from the top, at 1 + 3 * row + column.
// "Center" is row 1, column 1, hence 5; "Bottom-Right" is row 2, column 2, hence 9.
inline constexpr std::array<const char*, 10> DisplayTypes = {
    "Tile",   "Top-Left",     "Top-Center",  "Top-Right",     "Center-Left",
    "Center", "Center-Right", "Bottom-Left", "Bottom-Center", "Bottom-Right"};

// PDF.
inline constexpr const char* PDFSetup = "PDF Setup";
inline constexpr const char* EmbedFonts = "Embed Used TrueType Fonts";
// "None" is an ordinary entry with value 0, different from the -1 that ComboValue returns when
// nothing is selected.
inline constexpr std::array<const char*, 3> EmbedChoices = {"None", "Full", "Subset"};
inline constexpr const char* Advanced = "Advanced";
inline constexpr const char* ViewerPreferences = "Viewer Preferences";
inline constexpr const char* PageLayout = "Page Layout:";
// These follow the PDF page layout names. Left and right tell on which side the odd-numbered pages
// stand in the two-column layouts.
inline constexpr std::array<const char*, 4> PageLayouts = {"Single Page", "One Column", "Two Column Left",
                                                           "Two Column Right"};
inline constexpr const char* PageMode = "Page Mode:";
inline constexpr std::array<const char*, 4> PageModes = {"Use None", "Use Outlines", "Use Thumbs",
                                                         "Full Screen"};
inline constexpr const char* HideUIElements = "Hide UI Elements";
inline constexpr const char* MenuBar = "Menu Bar";
inline constexpr const char* ToolBar = "Tool Bar";
inline constexpr const char* NavigationControls = "Navigation Controls";
inline constexpr const char* PresentationMode = "Presentation Mode";
inline constexpr const char* TransitionEffect = "Page Transition Effect:";
// Grouped by kind: none at 0, splits 1 to 4, blinds 5 and 6, boxes 7 and 8, wipes 9 to 12,
// dissolve 13, glitters 14 to 16. Within a group the order matters too: the wipes follow the PDF
// direction angles 0, 90, 180 and 270, and the glitters 0, 270 and 315. A new effect inserted in
// the middle would shift the value of each one after it.
inline constexpr std::array<const char*, 17> TransitionEffects = {"None",
                                                                  "Split Horizontal Inward",
                                                                  "Split Horizontal Outward",
                                                                  "Split Vertical Inward",
                                                                  "Split Vertical Outward",
                                                                  "Blinds Horizontal",
                                                                  "Blinds Vertical",
                                                                  "Box Inward",
                                                                  "Box Outward",
                                                                  "Wipe Left To Right",
                                                                  "Wipe Bottom To Top",
                                                                  "Wipe Right To Left",
                                                                  "Wipe Top To Bottom",
                                                                  "Dissolve",
                                                                  "Glitter Left To Right",
                                                                  "Glitter Top To Bottom",
                                                                  "Glitter Top-Left To Bottom-Right"};
inline constexpr const char* TransitionDuration = "Page Transition Duration:";
inline constexpr const char* Secs = "Secs";
inline constexpr const char* CompressDocument = "Compress Document";
inline constexpr const char* CompressionLevel = "Compression Level:";
// Filled by FillCombo, the list yields 0, 1 or 2, a choice among three steps rather than a
// compressor's own level number.
inline constexpr std::array<const char*, 3> CompressionLevels = {"Fastest", "Normal", "Maximum"};
inline constexpr const char* FontEncoding = "Font Encoding:";
// Written without spaces because they are encoding names in PDF spelling, not captions made for
// reading.
inline constexpr std::array<const char*, 5> FontEncodings = {
    "WinAnsiEncoding", "MacRomanEncoding", "MacExpertEncoding", "StandardEncoding", "PDFDocEncoding"};
inline constexpr const char* EncryptDocument = "Encrypt Document";
inline constexpr const char* OwnerPassword = "Owner Password:";
inline constexpr const char* ConfirmOwnerPassword = "Confirm Owner Password:";
inline constexpr const char* UserPassword = "User Password:";
inline constexpr const char* ConfirmUserPassword = "Confirm User Password:";
inline constexpr const char* Level = "Level:";
// The selected value is the position, 0 or 1, not the key length in the text; code that needs 40
// or 128 has to map it.
inline constexpr std::array<const char*, 2> EncryptionLevels = {"40 Bit", "128 Bit"};
inline constexpr const char* UserPermissions = "User Permissions";
inline constexpr const char* Print = "Print";
inline constexpr const char* Modify = "Modify";
inline constexpr const char* Copy = "Copy";
inline constexpr const char* Annotation = "Annotation";
// In PDF's standard encryption this permission and the three after it have separate flags only
// from the 128-bit revision on; the 40-bit one knows just the four above.
inline constexpr const char* FormFill = "Form Fill";
inline constexpr const char* Accessibility = "Accessibility";
inline constexpr const char* DocumentAssembly = "Document Assembly";
inline constexpr const char* HighResolutionPrint = "High Resolution Print";
// With Owner below put in for %1 this reads "The Owner Passwords do not match." followed by the
// request on a second line. The placeholder must survive any rewording, or arg has nowhere to put
// the word.
inline constexpr const char* PasswordsDoNotMatch = "The %1 Passwords do not match.\r\nPlease re-enter.";
inline constexpr const char* Owner = "Owner";
inline constexpr const char* User = "User";

// Spreadsheets.
inline constexpr const char* Formatting = "Formatting";
inline constexpr const char* AutoFormatCells = "Auto Format Cells";
inline constexpr const char* ColumnSpacing = "Column Spacing:";
inline constexpr const char* RowSpacing = "Row Spacing:";
inline constexpr const char* ScaleX = "Scale X:";
inline constexpr const char* ScaleY = "Scale Y:";
inline constexpr const char* ExcelSetup = "Excel Setup";
inline constexpr const char* PagesPerWorkSheet = "Pages Per WorkSheet:";
inline constexpr const char* PageMargins = "Page Margins";
inline constexpr const char* PrintGridLines = "Print Grid Lines";
// Excel, Lotus and Quattro Pro engines each get their own dialog class from CreateSetupDialog, and
// each has its own title here.
inline constexpr const char* LotusSetup = "Lotus Setup";
inline constexpr const char* QuattroProSetup = "Quattro Pro Setup";

// Pictures and SVG.
inline constexpr const char* BMPSetup = "BMP Setup";
// The JPEG and BMP dialogs are one class with a flag, so the title is what tells the user which
// format is being set up.
inline constexpr const char* JPEGSetup = "JPEG Setup";
inline constexpr const char* PNGSetup = "PNG Setup";
inline constexpr const char* SVGSetup = "SVG Setup";
inline constexpr const char* QualityScaling = "Quality & Scaling";
// A different caption from ImagePixelFormat above, which speaks of pictures inside a document;
// PixelFormats is the one list of pixel format names here.
inline constexpr const char* PixelFormat = "Pixel Format:";
inline constexpr const char* Monochrome = "Monochrome";
inline constexpr const char* Quality = "Quality:";
inline constexpr const char* ProgressiveEncoding = "Progressive Encoding";
inline constexpr const char* ColorType = "Color Type:";
// The positions differ from the colour type codes in a PNG header, which are 0, 2, 6 and 4 in this
// order. "RGB" is entry 1 but code 2, so a selected value cannot be written to the file as it
// stands.
inline constexpr std::array<const char*, 4> ColorTypes = {"Grayscale", "RGB", "RGB With Alpha",
                                                          "Grayscale With Alpha"};
inline constexpr const char* PixelDimensions = "Pixel Dimensions";
// With "Meter" as the unit, 300 dots per inch correspond to 300 / 0.0254, about 11811 pixels per
// unit.
inline constexpr const char* XPixelsPerUnit = "X Pixels Per Unit:";
inline constexpr const char* YPixelsPerUnit = "Y Pixels Per Unit:";
inline constexpr const char* UnitSpecifier = "Unit Specifier:";
// Here the positions do agree with PNG's own unit codes: 0 for an unknown unit, 1 for the metre.
inline constexpr std::array<const char*, 2> UnitSpecifiers = {"None", "Meter"};
inline constexpr const char* Transparency = "Transparency";
inline constexpr const char* ImageAlpha = "Image Alpha:";
inline constexpr const char* TransparencyColor = "Transparency Color:";

// The platform's conversion errors.
inline constexpr const char* InvalidInteger = "'%1' is not a valid integer value";
// ReadFloat inserts the text as typed, without trimming, so stray blanks show between the quotes.
// It also serves for "inf" and "nan", which ParseFloat turns down.
inline constexpr const char* InvalidFloat = "'%1' is not a valid floating point value";

} // namespace qapp::dlgstr
