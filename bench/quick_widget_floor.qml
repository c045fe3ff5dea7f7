import QtQuick

// The least the client's window can draw on an idle frame: a quick widget
// showing the sky, with one pixel moved ten times a second so that it is
// drawn and composed again at the client's idle rate.
Rectangle {
    color: "#c3dfef"
    Rectangle {
        id: pixel
        width: 1
        height: 1
        color: "#c4dfef"
    }
    Timer {
        interval: 100
        repeat: true
        running: true
        onTriggered: pixel.x = (pixel.x + 1) % 10
    }
}
