// The main window's place kept across launches: read back only while a screen still shows it.
#include <gtest/gtest.h>

#include "Sorvik/Views/Window/Logic/WindowPlacement.hpp"

using namespace sorvik::app;

TEST(WindowPlacementLogic, ASavedPlaceComesBackWhileAScreenShowsItsTitleBar) {
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const WindowPlacement normal{QRect(100, 80, 1180, 800), false};
    const WindowPlacement maximized{QRect(2000, 40, 1000, 700), true};
    EXPECT_EQ(restoredPlacement(placementText(normal), screens), normal);
    EXPECT_EQ(restoredPlacement(placementText(maximized), screens), maximized);
    // Partly off a screen's edge, with enough of the top left to grab it.
    const WindowPlacement hanging{QRect(-900, 500, 1180, 800), false};
    EXPECT_EQ(restoredPlacement(placementText(hanging), screens), hanging);
}

TEST(WindowPlacementLogic, APlaceNoScreenShowsOrThatDoesNotReadFallsBackToTheFirstPlace) {
    // The second screen is gone.
    EXPECT_EQ(restoredPlacement(QStringLiteral("2000,40,1000,700"), {QRect(0, 0, 1920, 1080)}), std::nullopt);
    // The title bar above the screen, or a sliver of it only.
    EXPECT_EQ(restoredPlacement(QStringLiteral("100,-300,1180,800"), {QRect(0, 0, 1920, 1080)}), std::nullopt);
    EXPECT_EQ(restoredPlacement(QStringLiteral("1880,100,1180,800"), {QRect(0, 0, 1920, 1080)}), std::nullopt);
    for (const char* text : {"", "1,2,3", "a,b,c,d", "1,2,0,5", "1,2,3,4,fullscreen", "1,2,3,4,maximized,x"})
        EXPECT_EQ(restoredPlacement(QString::fromLatin1(text), {QRect(0, 0, 1920, 1080)}), std::nullopt) << text;
}

TEST(WindowPlacementLogic, TheSettingsWindowOpensCentredOnTheMainOneWhollyOnScreenThenWhereItWasLeft) {
    const QList<QRect> screens{QRect(0, 0, 1600, 1000), QRect(1600, 0, 1280, 800)};
    const QSize frame(520, 460);
    // Centred on the main window.
    EXPECT_EQ(companionPosition(frame, QRect(200, 80, 1200, 800), std::nullopt, screens), QPoint(540, 250));
    // A main window near the bottom-left corner: the settings stay wholly on its screen.
    EXPECT_EQ(companionPosition(frame, QRect(-300, 700, 600, 500), std::nullopt, screens), QPoint(0, 540));
    // On the second screen, it stays there.
    EXPECT_EQ(companionPosition(frame, QRect(2500, 500, 600, 500), std::nullopt, screens), QPoint(2360, 340));
    // Where it was left, while a screen shows it; pulled back on where it hangs over an edge.
    EXPECT_EQ(companionPosition(frame, QRect(200, 80, 1200, 800), QPoint(40, 60), screens), QPoint(40, 60));
    EXPECT_EQ(companionPosition(frame, QRect(200, 80, 1200, 800), QPoint(1300, 700), screens), QPoint(1080, 540));
    // A place no screen shows any more: centred on the main window again.
    EXPECT_EQ(companionPosition(frame, QRect(200, 80, 1200, 800), QPoint(5000, 60), screens), QPoint(540, 250));
    // Larger than the screen: its top-left corner on screen.
    EXPECT_EQ(companionPosition(QSize(2000, 1200), QRect(200, 80, 1200, 800), std::nullopt, screens), QPoint(0, 0));
}
