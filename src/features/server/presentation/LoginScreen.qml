import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The sign-in screen: server address (and an optional second address of the
// same server), user name and password, and the Connect button. The form's
// state, checks and connect flow live in its view-model; the screen's
// notices show in its own notice area.
Rectangle {
    id: screen
    objectName: "loginScreen"
    // Everything on the screen posts its notices to the screen's own host.
    AppNoticeScope.controller: screen.controller ? screen.controller.notices : null
    color: Theme.colors.pageBackground

    readonly property LoginScreenController controller: ServerScreens.createLoginScreen(screen)
    readonly property LoginViewModel form: controller.form
    readonly property bool busy: form.busy
    // Short and wide: two columns side by side.
    readonly property bool twoColumns: width >= 600 && height < 600
    readonly property bool compactHero: twoColumns
    property bool secondAddressOpen: form.secondAddressEnabled

    function connectNow() {
        form.connectToServer()
    }

    // Under a field: its check once the form validates while typing.
    component FieldError: Label {
        property string error: ""
        visible: error.length > 0
        text: error
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: Theme.colors.error
        font.pixelSize: 12
        Layout.fillWidth: true
    }

    component InsecureHttpWarning: RowLayout {
        property bool plainHttp: false
        visible: plainHttp
        spacing: 6
        Layout.fillWidth: true
        ShellIcon {
            size: 18
            name: "warning"
            color: Theme.colors.error
        }
        Label {
            text: "HTTP does not encrypt traffic. Use HTTPS when possible."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.colors.error
            font.pixelSize: 12
            Layout.fillWidth: true
        }
    }

    component FormField: TarloTextField {
        id: field
        property string label: ""
        Layout.fillWidth: true
        enabled: !screen.busy
        placeholderText: label
        Accessible.name: label
        color: Theme.colors.onSurface
        placeholderTextColor: Theme.colors.onSurfaceVariant
        selectByMouse: true
        // The label floats above the text once there is some.
        property bool labelAlwaysFloats: false
        readonly property bool labelFloats: (text.length > 0 || labelAlwaysFloats) && label.length > 0
        topPadding: labelFloats ? 20 : 6
        bottomPadding: labelFloats ? 4 : 6
        Label {
            visible: field.labelFloats
            x: field.leftPadding
            y: 5
            text: field.label
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: field.activeFocus ? Theme.colors.primary : Theme.colors.onSurfaceVariant
        }
        background: Rectangle {
            implicitHeight: 48
            radius: Theme.data ? Theme.data.controlRadiusFor(height) / 2 : 8
            color: Theme.colors.surfaceContainerHighest
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? Theme.colors.primary : Theme.colors.outlineVariant
        }
    }

    Component {
        id: hero
        ColumnLayout {
            spacing: 8
            // The application's logo.
            TarloIcon {
                objectName: "loginLogo"
                Layout.alignment: Qt.AlignHCenter
                size: screen.compactHero ? 56 : 80
                accent: true
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "Tarlo"
                textFormat: Text.PlainText
                font.pixelSize: 28
                font.weight: Font.DemiBold
                color: Theme.colors.onSurface
                Accessible.role: Accessible.Heading
            }
            Label {
                objectName: "loginSubtitle"
                visible: !screen.compactHero
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: screen.form.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.colors.onSurfaceVariant
            }
        }
    }

    Component {
        id: addressPart
        ColumnLayout {
            spacing: 8
            FormField {
                id: urlField
                objectName: "loginServerUrlField"
                leadingIcon: "dns"
                label: "Server URL"
                text: screen.form.url
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                onTextEdited: screen.form.url = text
                onAccepted: nextItemInFocusChain().forceActiveFocus()
            }
            FieldError {
                objectName: "loginServerUrlError"
                error: screen.form.validateOnInteraction ? (screen.form.url, screen.form.urlError()) : ""
            }
            InsecureHttpWarning {
                objectName: "loginInsecureHttpWarning"
                plainHttp: screen.form.showInsecureHttpWarning
            }

            // The second address, closed: an offer that follows the first address.
            TarloButton {
                objectName: "loginSecondAddressOffer"
                visible: !screen.form.secondAddressEnabled && screen.form.secondAddressOffer.length > 0
                enabled: !screen.busy
                kind: "text"
                text: screen.form.secondAddressOffer
                wrapLabel: true
                iconName: "add"
                Layout.fillWidth: true
                onClicked: screen.form.secondAddressEnabled = true
            }

            // Built once it is asked for: most sign-ins never open it.
            Loader {
                active: screen.form.secondAddressEnabled
                visible: active
                Layout.fillWidth: true
                sourceComponent: secondAddressBlock
            }
        }
    }

    Component {
        id: secondAddressBlock
        ColumnLayout {
            objectName: "loginSecondAddressBlock"
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                Label {
                    text: "Second address"
                    textFormat: Text.PlainText
                    font.weight: Font.DemiBold
                    color: Theme.colors.onSurface
                    Layout.fillWidth: true
                }
                TarloButton {
                    kind: "text"
                    objectName: "loginSecondAddressRemove"
                    text: "Remove"
                    flat: true
                    enabled: !screen.busy
                    Accessible.name: "Remove second address"
                    onClicked: screen.form.secondAddressEnabled = false
                }
            }
            Label {
                text: "Tarlo uses your home address when it can and switches by itself."
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.colors.onSurfaceVariant
                Layout.fillWidth: true
            }
            SecondAddressRoleChooser {
                Layout.fillWidth: true
                chooser: screen.form.roleChooser
            }
            FormField {
                objectName: "loginSecondAddressField"
                label: "Second address URL"
                labelAlwaysFloats: true
                placeholderText: screen.form.secondAddressIsHome ? "https://192.168.1.20:4533"
                                                                 : "https://music.example.com"
                text: screen.form.secondAddress
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                onTextEdited: screen.form.secondAddress = text
                onAccepted: nextItemInFocusChain().forceActiveFocus()
            }
            FieldError {
                objectName: "loginSecondAddressError"
                error: screen.form.secondAddressError.length > 0 ? screen.form.secondAddressError
                     : screen.form.validateOnInteraction
                       ? (screen.form.secondAddress, screen.form.url, screen.form.secondAddressFieldError()) : ""
            }
            InsecureHttpWarning {
                plainHttp: screen.form.showSecondAddressInsecureHttpWarning
            }
        }
    }

    Component {
        id: credentials
        ColumnLayout {
            spacing: 8
            FormField {
                objectName: "loginUsernameField"
                leadingIcon: "person"
                label: "Username"
                text: screen.form.username
                inputMethodHints: Qt.ImhNoAutoUppercase
                onTextEdited: screen.form.username = text
                onAccepted: nextItemInFocusChain().forceActiveFocus()
            }
            FieldError {
                error: screen.form.validateOnInteraction ? (screen.form.username, screen.form.usernameError()) : ""
            }
            FormField {
                id: passwordField
                objectName: "loginPasswordField"
                leadingIcon: "lock"
                label: "Password"
                text: screen.form.password
                echoMode: screen.form.passwordVisible ? TextInput.Normal : TextInput.Password
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                rightPadding: toggle.width + 8
                onTextEdited: screen.form.password = text
                onAccepted: screen.connectNow()
                TarloButton {
                    id: toggle
                    kind: "text"
                    objectName: "loginPasswordToggle"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    flat: true
                    enabled: !screen.busy
                    focusPolicy: Qt.NoFocus
                    text: IconSet.glyph(screen.form.passwordVisible ? "visibility_off" : "visibility")
                    font.family: IconSet.family
                    Accessible.name: ToolTip.text
                    ToolTip.visible: hovered
                    ToolTip.text: screen.form.passwordVisible ? "Hide Password" : "Show Password"
                    onClicked: screen.form.passwordVisible = !screen.form.passwordVisible
                }
            }
            FieldError {
                error: screen.form.validateOnInteraction ? (screen.form.password, screen.form.passwordError()) : ""
            }
            TarloButton {
                objectName: "loginConnectButton"
                Layout.fillWidth: true
                Layout.topMargin: 8
                implicitHeight: 48
                enabled: !screen.busy
                text: screen.busy ? "Connecting..." : "Connect"
                onClicked: screen.connectNow()
                TarloBusyIndicator {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 12
                    width: 24; height: 24
                    running: screen.busy
                    visible: screen.busy
                }
            }
        }
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        contentHeight: layout.implicitHeight + 64

        GridLayout {
            id: layout
            readonly property real maxWidth: screen.twoColumns ? 800 : (scroller.availableWidth >= 600 ? 480 : scroller.availableWidth - 32)
            width: Math.min(scroller.availableWidth - 32, maxWidth)
            x: (scroller.availableWidth - width) / 2
            y: Math.max(32, (scroller.height - implicitHeight) / 2)
            columns: screen.twoColumns ? 3 : 1
            columnSpacing: 24
            rowSpacing: 24

            // One column: hero and address, credentials, the update button.
            // Two: hero, address and the update button on the left, the
            // credentials on the right.
            ColumnLayout {
                Layout.row: 0
                Layout.column: 0
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                spacing: 24
                Loader { sourceComponent: hero; Layout.fillWidth: true }
                Loader { sourceComponent: addressPart; Layout.fillWidth: true }
            }
            Rectangle {
                visible: screen.twoColumns
                Layout.row: 0
                Layout.column: 1
                Layout.rowSpan: 2
                Layout.fillHeight: true
                implicitWidth: 1
                color: Theme.colors.outlineVariant
            }
            Loader {
                sourceComponent: credentials
                Layout.row: screen.twoColumns ? 0 : 1
                Layout.column: screen.twoColumns ? 2 : 0
                Layout.rowSpan: screen.twoColumns ? 2 : 1
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
            }
            CheckForUpdatesButton {
                Layout.row: screen.twoColumns ? 1 : 2
                Layout.column: 0
                Layout.alignment: Qt.AlignHCenter | Qt.AlignTop
                enabled: model !== null && !model.checking && !screen.busy
            }
        }
    }

    // The screen's own notices.
    AppNoticeHost {
        objectName: "loginNotice"
        anchors.fill: parent
        notices: screen.controller.notices
        bottomOffset: 24
    }

    // The question before another server's sign-in replaces the local data,
    // built the first time it is asked.
    Loader {
        id: replaceDialog
        active: false
        sourceComponent: ConfirmDialog {
            objectName: "replaceLocalDataDialog"
            parent: screen
            title: "Replace Local Server Data?"
            message: "This device keeps one local server catalog. Continuing will remove the retained library, downloads, caches, history, playlists, and Match Flows from the previous server account."
            confirmText: "Replace Local Data"
            destructive: true
            onConfirmed: screen.controller.answerReplaceLocalData(true)
            // Closed any other way: not confirmed. Later, so that a confirm
            // (which closes the dialog first) answers before this.
            onClosed: Qt.callLater(function() { // qmllint disable type
                if (screen.controller.confirmingReplace)
                    screen.controller.answerReplaceLocalData(false)
            })
        }
    }

    Connections {
        target: screen.controller
        function onConfirmingReplaceChanged() {
            if (screen.controller.confirmingReplace) {
                replaceDialog.active = true
                replaceDialog.item.open() // qmllint disable type
            }
        }
    }
}
