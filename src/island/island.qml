import QtQuick
import QtQuick3D

// The frame of the island's 3D view. Everything inside the scene node is
// made from C++ (island/quick_scene.cpp) from the island's scene data.
View3D {
    id: view
    objectName: "island_view3d"
    anchors.fill: parent
    // Straight into the view where the engine draws without multisampling
    // (island::RenderQuality); the context property is set in C++.
    renderMode: island_inline_render ? View3D.Inline : View3D.Offscreen

    environment: SceneEnvironment {
        objectName: "island_environment"
        backgroundMode: SceneEnvironment.Color
        tonemapMode: SceneEnvironment.TonemapModeFilmic
        // Antialiasing and the background are chosen for the GL renderer
        // in C++.
    }

    Node {
        objectName: "island_scene"
    }
}
