#pragma once

#include <QString>
#include <functional>

namespace brisolt::bench {

// Fills a library file with `count` screenshot rows as a long-used library
// has them: OCR-length texts on a dozen subjects, descriptions, tags, vectors
// of the program's embedder (with its id), placements spread over two
// capsules, two folders and the inbox, and one capture a minute going back
// from now. With a folder, each row gets a small real PNG file there of the
// row's aspect ratio (the newest `fullSizeFiles` at full size); without, the
// rows point at files that do not exist.
struct LibraryMaker {
    QString databasePath;
    QString shotsFolder; // empty: no files
    int count = 0;
    // The newest this many files are drawn at their shot's own size, as a
    // screen with text, rather than as a small flat picture.
    int fullSizeFiles = 0;
    unsigned seed = 7;
    // Small JPEGs instead of PNGs, each row sized as its file: every tenth
    // of them turned a quarter by its EXIF orientation and its row holding
    // the size unturned, as versions before sizes were turned stored them.
    bool jpegFiles = false;
    // The steps of an earlier schema (3 to 9), to try the upgrade or what
    // the steps after it do; 0 for the program's own.
    int schemaVersion = 0;
    // Called now and then with the rows written so far.
    std::function<void(int)> progress;

    // The capsule and folder ids rows are filed under.
    static QString capsuleA();
    static QString capsuleB();
    static QString folderA();
    static QString folderB();

    // False with a message on stderr when the library cannot be written.
    bool make() const;

    // Points HOME and the XDG config and data dirs at `home` (made absolute)
    // before the application object exists, and draws off screen unless told
    // otherwise; returns the absolute home.
    static QString useHome(const char *home);
    // Once the application object exists: onboarding done and the folder
    // "Brisolt" in `home` made and watched, as a user leaves them. Returns
    // the folder.
    static QString watchFolderIn(const QString &home);
};

} // namespace brisolt::bench
