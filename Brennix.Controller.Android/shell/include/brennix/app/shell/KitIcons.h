/*
 * Holds vector icons as SVG-style path strings and lists them by name. A string is meant for
 * PathIcon::SetData, and since the way its subpaths end settles how it is painted, adding or
 * dropping a Z can turn a filled icon into a stroked one or back. Some names carry the same data
 * (CardHeader and Empty, CardFlag and Star, Disconnect and PanelClose), so one of a pair can get a
 * new picture without touching the other.
 */
#pragma once
// Every path icon the application draws, in one table so that each can be
// checked to paint. Data on a 24-unit grid; a shape closed with Z is filled, an
// icon with an open subpath is a line icon and is stroked (PathIcon).
#include <utility>
#include <vector>

#include <QString>

namespace brennix::app::shell::KitIcons {

// Shell
inline const QString Home = QStringLiteral("M12 3l9 8h-3v9h-5v-6h-2v6H6v-9H3z");
// After z the pen is back at the start of the closed subpath, so m0 2 counts from 12,12 and the
// shoulders begin at 12,14.
inline const QString Account =
    QStringLiteral("M12 12a4.5 4.5 0 1 0 0-9 4.5 4.5 0 0 0 0 9zm0 2c-4.4 0-8 2.2-8 5v2h16v-2c0-2.8-3.6-5-8-5z");
// The pieces join into one string, so the space that ends a piece matters: without it "-2 " and
// "3.5" would read as -23.5. The hub is drawn the opposite way round to the teeth, which leaves a
// hole under either fill rule.
inline const QString Settings = QStringLiteral(
    "M19.4 13a7.5 7.5 0 0 0 0-2l2.1-1.6-2-3.5-2.5 1a7.4 7.4 0 0 0-1.7-1L15 3.2h-4l-.4 2.7a7.4 7.4 0 0 0-1.7 1l-2.5-1-2 "
    "3.5L6.6 11a7.5 7.5 0 0 0 0 2"
    "l-2.1 1.6 2 3.5 2.5-1a7.4 7.4 0 0 0 1.7 1l.4 2.7h4l.4-2.7a7.4 7.4 0 0 0 1.7-1l2.5 1 2-3.5zM13 15.5a3.5 3.5 0 1 1 "
    "0-7 3.5 3.5 0 0 1 0 7z");
// The outline of a cross, not two lines, so its thickness is in the data: 5,6.4 to 6.4,5 is about
// 1.98 units, close to PathIcon::StrokeWidth.
inline const QString OverlayClose =
    QStringLiteral("M6.4 5L12 10.6 17.6 5 19 6.4 13.4 12 19 17.6 17.6 19 12 13.4 6.4 19 5 17.6 10.6 12 5 6.4z");
// Entry card
inline const QString CardHeader = QStringLiteral(
    "M4 5h16a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2h-6v2h3v1.5H7V20h3v-2H4a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2zm0 2v9h16V7H4z");
inline const QString CardSecret = QStringLiteral(
    "M12 2a5 5 0 0 1 5 5v3h1a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2v-8a2 2 0 0 1 2-2h1V7a5 5 0 0 1 5-5zm0 2a3 3 "
    "0 0 0-3 3v3h6V7a3 3 0 0 0-3-3z");
// A second dot starts a new number: 6.6.8 is 6.6 then .8, which takes the pen from 14.9,8.6 to
// 21.5,9.4.
inline const QString CardFlag =
    QStringLiteral("M12 2.5l2.9 6.1 6.6.8-4.9 4.6 1.3 6.5L12 17.3l-5.9 3.2 1.3-6.5L2.5 9.4l6.6-.8z");
// Session header and options panel (line icons)
inline const QString Disconnect = QStringLiteral("M6 6L18 18M18 6L6 18");
// The frame is closed but the keys are open lines, so the whole icon is stroked, frame included.
inline const QString Keyboard = QStringLiteral("M3 6H21V18H3Z M6 9H8 M10 9H12 M14 9H16 M7 14H17");
inline const QString VideoOnly = QStringLiteral("M4 9V4H9 M15 4H20V9 M20 15V20H15 M9 20H4V15");
inline const QString Options = QStringLiteral("M4 7H20 M4 12H20 M4 17H20");
inline const QString PanelClose = QStringLiteral("M6 6L18 18M18 6L6 18");
// Pages
inline const QString Connect = QStringLiteral("M5 12h11.2l-4.6-4.6L13 6l7 7-7 7-1.4-1.4 4.6-4.6H5z");
inline const QString Add = QStringLiteral("M11 5h2v6h6v2h-6v6h-2v-6H5v-2h6z");
inline const QString Search = QStringLiteral(
    "M10 3a7 7 0 0 1 5.6 11.2l5.1 5.1-1.4 1.4-5.1-5.1A7 7 0 1 1 10 3zm0 2a5 5 0 1 0 0 10 5 5 0 0 0 0-10z");
inline const QString Address = QStringLiteral(
    "M12 2a10 10 0 1 1 0 20 10 10 0 0 1 0-20zm0 2a8 8 0 0 0-1 15.9V17H9v-2h6v2h-2v2.9A8 8 0 0 0 12 4zm-1 3h2v6h-2z");
inline const QString More = QStringLiteral(
    "M12 7a2 2 0 1 1 0-4 2 2 0 0 1 0 4zm0 7a2 2 0 1 1 0-4 2 2 0 0 1 0 4zm0 7a2 2 0 1 1 0-4 2 2 0 0 1 0 4z");
inline const QString Empty = QStringLiteral(
    "M4 5h16a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2h-6v2h3v1.5H7V20h3v-2H4a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2zm0 2v9h16V7H4z");
inline const QString Edit = QStringLiteral(
    "M4 17.2V20h2.8l8.3-8.3-2.8-2.8L4 17.2zM19.7 7.3a1 1 0 0 0 0-1.4l-1.6-1.6a1 1 0 0 0-1.4 0l-1.3 1.3 2.8 2.8 "
    "1.5-1.1z");
inline const QString Star =
    QStringLiteral("M12 2.5l2.9 6.1 6.6.8-4.9 4.6 1.3 6.5L12 17.3l-5.9 3.2 1.3-6.5L2.5 9.4l6.6-.8z");
inline const QString Remove = QStringLiteral("M6 7h12l-1 13H7L6 7zm3-4h6l1 2h4v2H4V5h4l1-2z");
inline const QString Save = QStringLiteral(
    "M5 3h11l3 3v13a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2zm2 2v4h8V5H7zm5 8a3 3 0 1 0 0 6 3 3 0 0 0 0-6z");
inline const QString Warning = QStringLiteral("M12 2l10 18H2L12 2zm-1 7v5h2V9h-2zm0 7v2h2v-2h-2z");

// Name and data of each, for the tests that draw them all.
inline std::vector<std::pair<const char*, const QString*>> All() {
  // The list is kept by hand: an icon left out here is not drawn by the tests. An inline variable
  // is one object program-wide, so the pointers stay valid.
  return {{"Home", &Home},
          {"Account", &Account},
          {"Settings", &Settings},
          {"OverlayClose", &OverlayClose},
          {"CardHeader", &CardHeader},
          {"CardSecret", &CardSecret},
          {"CardFlag", &CardFlag},
          {"Disconnect", &Disconnect},
          {"Keyboard", &Keyboard},
          {"VideoOnly", &VideoOnly},
          {"Options", &Options},
          {"PanelClose", &PanelClose},
          {"Connect", &Connect},
          {"Add", &Add},
          {"Search", &Search},
          {"Address", &Address},
          {"More", &More},
          {"Empty", &Empty},
          {"Edit", &Edit},
          {"Star", &Star},
          {"Remove", &Remove},
          {"Save", &Save},
          {"Warning", &Warning}};
}

}  // namespace brennix::app::shell::KitIcons
