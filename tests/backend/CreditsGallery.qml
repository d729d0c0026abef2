import QtQuick
import Brisolt.Backend
import Brisolt.Design

// The two library banners as the grid will show them, with the credits
// sheets over the page, for the window test and for a look.
Rectangle {
    id: page
    width: 900
    height: 860
    color: Theme.appBackground

    property QtObject sheets
    property int topUpClicks: 0
    property int lowBalanceDismissals: 0
    property int aiDismissals: 0

    Column {
        width: parent.width
        TopEdgeReveal {
            width: parent.width
            shown: true
            AIUnavailableBanner {
                objectName: "aiBanner"
                width: parent.width
                onDismiss: page.aiDismissals++
            }
        }
        LowBalanceBanner {
            objectName: "lowBalanceBanner"
            width: parent.width
            credits: 1
            onRequestTopUp: page.topUpClicks++
            onDismiss: page.lowBalanceDismissals++
        }
        LowBalanceBanner {
            width: parent.width
            credits: 7
        }
    }

    CreditsSheetsHost {
        sheets: page.sheets
    }
}
