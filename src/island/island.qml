import QtQuick
import QtQuick3D

// The frame of the island's 3D view. Everything inside the scene node is
// made from C++ (island/quick_scene.cpp) from the island's scene data.
View3D {
    id: view
    objectName: "island_view3d"
    anchors.fill: parent
    renderMode: View3D.Offscreen

    environment: SceneEnvironment {
        objectName: "island_environment"
        backgroundMode: SceneEnvironment.Color
        tonemapMode: SceneEnvironment.TonemapModeFilmic
        // Antialiasing is chosen for the GL renderer in C++.
    }

    Node {
        objectName: "island_scene"
    }
}
