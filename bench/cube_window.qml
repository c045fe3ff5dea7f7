import QtQuick
import QtQuick.Window
import QtQuick3D

// The reference for the idle client: the least a Qt Quick 3D window does,
// one lit cube turning at the display's rate.
Window {
    visible: true
    color: "#c3dfef"

    View3D {
        anchors.fill: parent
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
}
