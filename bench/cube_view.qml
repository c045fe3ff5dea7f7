import QtQuick
import QtQuick3D

// One lit cube turning once every four seconds, at the display's rate.
View3D {
    environment: SceneEnvironment {
        backgroundMode: SceneEnvironment.Color
        clearColor: "#c3dfef"
    }
    PerspectiveCamera {
        position: Qt.vector3d(0, 0, 400)
    }
    DirectionalLight {}
    Model {
        source: "#Cube"
        materials: PrincipledMaterial { baseColor: "#e0a040" }
        NumberAnimation on eulerRotation.y {
            from: 0
            to: 360
            duration: 4000
            loops: Animation.Infinite
        }
    }
}
