/*
 * Declares the Screenshot row type. Every stored column is a PersistentModel field addressed by
 * the Field enum, with typed getters and setters for C++ and a second set of QVariant-returning
 * readers behind the Q_PROPERTYs for views. Optional columns are written through setOptional or
 * setOptionalDate, which store a null QVariant for std::nullopt. They are read back through
 * optionalUuid, optionalString, optionalInt and optionalDate, which turn null into nullopt. Rows
 * come either from the public constructor for a new capture or from the private one that the
 * schema's factory uses.
 */
#pragma once

#include "platform/Date.h"
#include "platform/PersistentModel.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <optional>

namespace brisolt {

class Bucket;

// One image file taken in from the watched folder: where it is, what the
// analysis learned, where the user filed it and the state of a route in
// progress. Placement: in the inbox when capsuleID and folderID are both
// absent, filed in a capsule when capsuleID is set, in a folder when folderID is.
//
// Properties for views carry view-friendly types (ids as upper-case text,
// dates as QDateTime, absent optionals as undefined); C++ uses the typed
// accessors below.
class Screenshot : public PersistentModel {
    Q_OBJECT
    Q_PROPERTY(QString id READ idText NOTIFY idChanged)
    Q_PROPERTY(QUrl fileURL READ fileURL NOTIFY fileURLChanged)
    Q_PROPERTY(QDateTime capturedAt READ capturedAtDateTime NOTIFY capturedAtChanged)
    Q_PROPERTY(QString ocrText READ ocrText NOTIFY ocrTextChanged)
    Q_PROPERTY(QString aiDescription READ aiDescription NOTIFY aiDescriptionChanged)
    Q_PROPERTY(QByteArray embeddingData READ embeddingData NOTIFY embeddingDataChanged)
    Q_PROPERTY(QString intentRaw READ intentRaw NOTIFY intentRawChanged)
    Q_PROPERTY(QStringList manualTags READ manualTags NOTIFY manualTagsChanged)
    Q_PROPERTY(QStringList autoTags READ autoTags NOTIFY autoTagsChanged)
    Q_PROPERTY(QStringList sceneCategories READ sceneCategories NOTIFY sceneCategoriesChanged)
    Q_PROPERTY(QVariant capsuleID READ capsuleIDValue NOTIFY capsuleIDChanged)
    Q_PROPERTY(QVariant folderID READ folderIDValue NOTIFY folderIDChanged)
    Q_PROPERTY(QVariant groupName READ groupNameValue NOTIFY groupNameChanged)
    Q_PROPERTY(QVariant itemName READ itemNameValue NOTIFY itemNameChanged)
    Q_PROPERTY(QVariant purposeID READ purposeIDValue NOTIFY purposeIDChanged)
    Q_PROPERTY(QVariant referenceGroup READ referenceGroupValue NOTIFY referenceGroupChanged)
    Q_PROPERTY(QVariant subcategory READ subcategoryValue NOTIFY subcategoryChanged)
    Q_PROPERTY(QVariant pixelWidth READ pixelWidthValue NOTIFY pixelWidthChanged)
    Q_PROPERTY(QVariant pixelHeight READ pixelHeightValue NOTIFY pixelHeightChanged)
    Q_PROPERTY(QVariant reviewedAt READ reviewedAtValue NOTIFY reviewedAtChanged)
    Q_PROPERTY(QVariant deleteAfter READ deleteAfterValue NOTIFY deleteAfterChanged)
    Q_PROPERTY(QVariant routingIdempotencyKey READ routingIdempotencyKeyValue NOTIFY routingIdempotencyKeyChanged)
    Q_PROPERTY(QVariant routingTargetCapsuleID READ routingTargetCapsuleIDValue NOTIFY routingTargetCapsuleIDChanged)
    Q_PROPERTY(qint64 routingAttempts READ routingAttempts NOTIFY routingAttemptsChanged)
    Q_PROPERTY(QObject *bucket READ bucketObject NOTIFY bucketChanged)
    Q_PROPERTY(QString embedderId READ embedderId NOTIFY embedderIdChanged)
    Q_PROPERTY(QVariant analysisFailure READ analysisFailureValue NOTIFY analysisFailureChanged)
    Q_PROPERTY(QVariant ocrCut READ ocrCutValue NOTIFY ocrCutChanged)

public:
    // Each value is the index of the same-named entry in the list built by entitySchema(). The two
    // must keep the same order and length, and a new field has to go in at the same position in
    // both, or every later accessor reads the wrong column.
    enum Field {
        IdField,
        FileURLField,
        CapturedAtField,
        OcrTextField,
        AiDescriptionField,
        EmbeddingDataField,
        IntentRawField,
        ManualTagsField,
        AutoTagsField,
        SceneCategoriesField,
        CapsuleIDField,
        FolderIDField,
        GroupNameField,
        ItemNameField,
        PurposeIDField,
        ReferenceGroupField,
        SubcategoryField,
        PixelWidthField,
        PixelHeightField,
        ReviewedAtField,
        DeleteAfterField,
        RoutingIdempotencyKeyField,
        RoutingTargetCapsuleIDField,
        RoutingAttemptsField,
        BucketField,
        EmbedderIdField,
        AnalysisFailureField,
        OcrCutField,
    };

    // A new row in the inbox with empty analysis fields, not yet inserted.
    Screenshot(const QUrl &fileURL, Date capturedAt);

    // One schema shared by all rows; Screenshot.cpp holds the field list and names the fields kept
    // in the apart table.
    static const EntitySchema &entitySchema();

    // value() returns a QVariant, so a null stored id converts to the null QUuid instead of
    // failing.
    QUuid id() const { return value(IdField).toUuid(); }
    void setId(const QUuid &v) { setValue(IdField, v); }
    QUrl fileURL() const { return value(FileURLField).toUrl(); }
    void setFileURL(const QUrl &v) { setValue(FileURLField, v); }
    Date capturedAt() const { return Date{value(CapturedAtField).toDouble()}; }
    // Stored as the Date's seconds in a double. capturedAt() and optionalDate() rebuild a Date
    // from that number, so every date field must be written in this form.
    void setCapturedAt(Date v) { setValue(CapturedAtField, v.secondsSinceReferenceDate); }
    QString ocrText() const { return value(OcrTextField).toString(); }
    void setOcrText(const QString &v) { setValue(OcrTextField, v); }
    QString aiDescription() const { return value(AiDescriptionField).toString(); }
    void setAiDescription(const QString &v) { setValue(AiDescriptionField, v); }
    // Raw bytes; embedding() and setEmbedding() give the float view of this same field.
    QByteArray embeddingData() const { return value(EmbeddingDataField).toByteArray(); }
    void setEmbeddingData(const QByteArray &v) { setValue(EmbeddingDataField, v); }
    // The embedder that made embeddingData; empty for rows stored before it was kept.
    QString embedderId() const { return value(EmbedderIdField).toString(); }
    void setEmbedderId(const QString &v) { setValue(EmbedderIdField, v); }
    // Why the last route's analysis gave no answer, as the analysis writes it
    // (a short code); absent when it answered, or when the row was never routed.
    std::optional<QString> analysisFailure() const { return optionalString(AnalysisFailureField); }
    // Passing std::nullopt stores null, so analysisFailure() and the view property read as absent
    // again.
    void setAnalysisFailure(const std::optional<QString> &v) { setOptional(AnalysisFailureField, v); }
    // How much of the picture recognition read before its time limit, as the
    // recognition writes it (OCRService::Cut::code()); absent when it read
    // the whole picture, or was not asked.
    std::optional<QString> ocrCut() const { return optionalString(OcrCutField); }
    void setOcrCut(const std::optional<QString> &v) { setOptional(OcrCutField, v); }
    // New rows start with the text keep (see the public constructor).
    QString intentRaw() const { return value(IntentRawField).toString(); }
    void setIntentRaw(const QString &v) { setValue(IntentRawField, v); }
    QStringList manualTags() const { return value(ManualTagsField).toStringList(); }
    void setManualTags(const QStringList &v) { setValue(ManualTagsField, v); }
    QStringList autoTags() const { return value(AutoTagsField).toStringList(); }
    void setAutoTags(const QStringList &v) { setValue(AutoTagsField, v); }
    QStringList sceneCategories() const { return value(SceneCategoriesField).toStringList(); }
    void setSceneCategories(const QStringList &v) { setValue(SceneCategoriesField, v); }
    // Callers decide placement by which of capsuleID and folderID they set. The setter only stores
    // the id, or null for nullopt.
    std::optional<QUuid> capsuleID() const { return optionalUuid(CapsuleIDField); }
    void setCapsuleID(const std::optional<QUuid> &v) { setOptional(CapsuleIDField, v); }
    std::optional<QUuid> folderID() const { return optionalUuid(FolderIDField); }
    void setFolderID(const std::optional<QUuid> &v) { setOptional(FolderIDField, v); }
    std::optional<QString> groupName() const { return optionalString(GroupNameField); }
    void setGroupName(const std::optional<QString> &v) { setOptional(GroupNameField, v); }
    std::optional<QString> itemName() const { return optionalString(ItemNameField); }
    void setItemName(const std::optional<QString> &v) { setOptional(ItemNameField, v); }
    std::optional<QString> purposeID() const { return optionalString(PurposeIDField); }
    void setPurposeID(const std::optional<QString> &v) { setOptional(PurposeIDField, v); }
    std::optional<QString> referenceGroup() const { return optionalString(ReferenceGroupField); }
    void setReferenceGroup(const std::optional<QString> &v) { setOptional(ReferenceGroupField, v); }
    std::optional<QString> subcategory() const { return optionalString(SubcategoryField); }
    void setSubcategory(const std::optional<QString> &v) { setOptional(SubcategoryField, v); }
    // Absent until something sets it; the constructor for a new capture leaves both dimensions
    // unset.
    std::optional<qint64> pixelWidth() const { return optionalInt(PixelWidthField); }
    void setPixelWidth(const std::optional<qint64> &v) { setOptional(PixelWidthField, v); }
    std::optional<qint64> pixelHeight() const { return optionalInt(PixelHeightField); }
    void setPixelHeight(const std::optional<qint64> &v) { setOptional(PixelHeightField, v); }
    std::optional<Date> reviewedAt() const { return optionalDate(ReviewedAtField); }
    void setReviewedAt(const std::optional<Date> &v) { setOptionalDate(ReviewedAtField, v); }
    std::optional<Date> deleteAfter() const { return optionalDate(DeleteAfterField); }
    void setDeleteAfter(const std::optional<Date> &v) { setOptionalDate(DeleteAfterField, v); }
    std::optional<QString> routingIdempotencyKey() const { return optionalString(RoutingIdempotencyKeyField); }
    void setRoutingIdempotencyKey(const std::optional<QString> &v) { setOptional(RoutingIdempotencyKeyField, v); }
    // Stored independently of capsuleID: setting either one never touches the other.
    std::optional<QUuid> routingTargetCapsuleID() const { return optionalUuid(RoutingTargetCapsuleIDField); }
    void setRoutingTargetCapsuleID(const std::optional<QUuid> &v) { setOptional(RoutingTargetCapsuleIDField, v); }
    // Not optional: a null stored value converts to 0 through toLongLong().
    qint64 routingAttempts() const { return value(RoutingAttemptsField).toLongLong(); }
    void setRoutingAttempts(qint64 v) { setValue(RoutingAttemptsField, v); }
    Bucket *bucket() const;
    void setBucket(Bucket *bucket);

    // The embedding vector: little-endian IEEE-754 float32 elements, no header.
    // Assigning is one change of embeddingData.
    QList<float> embedding() const { return decodeEmbedding(embeddingData()); }
    void setEmbedding(const QList<float> &vector) { setEmbeddingData(encodeEmbedding(vector)); }
    // Writes n floats as 4n bytes; see Screenshot.cpp for the per-element layout.
    static QByteArray encodeEmbedding(const QList<float> &vector);
    // A trailing partial element (1 to 3 bytes) is ignored.
    static QList<float> decodeEmbedding(const QByteArray &bytes);

Q_SIGNALS:
    void idChanged();
    void fileURLChanged();
    void capturedAtChanged();
    void ocrTextChanged();
    void aiDescriptionChanged();
    void embeddingDataChanged();
    void intentRawChanged();
    void manualTagsChanged();
    void autoTagsChanged();
    void sceneCategoriesChanged();
    void capsuleIDChanged();
    void folderIDChanged();
    void groupNameChanged();
    void itemNameChanged();
    void purposeIDChanged();
    void referenceGroupChanged();
    void subcategoryChanged();
    void pixelWidthChanged();
    void pixelHeightChanged();
    void reviewedAtChanged();
    void deleteAfterChanged();
    void routingIdempotencyKeyChanged();
    void routingTargetCapsuleIDChanged();
    void routingAttemptsChanged();
    void bucketChanged();
    void embedderIdChanged();
    void analysisFailureChanged();
    void ocrCutChanged();

private:
    // Binds the shared schema and sets nothing else. The public constructor delegates here before
    // filling in its fields.
    Screenshot(); // for rows read from the store

    QString idText() const;
    // Converts through Date::toDateTime, so views get a QDateTime rather than the stored seconds.
    QDateTime capturedAtDateTime() const { return capturedAt().toDateTime(); }
    QVariant capsuleIDValue() const { return uuidValue(CapsuleIDField); }
    QVariant folderIDValue() const { return uuidValue(FolderIDField); }
    // Optional text goes to views as the raw stored QVariant: a string when set, or null
    // (undefined in views) when absent.
    QVariant groupNameValue() const { return value(GroupNameField); }
    QVariant itemNameValue() const { return value(ItemNameField); }
    QVariant purposeIDValue() const { return value(PurposeIDField); }
    QVariant referenceGroupValue() const { return value(ReferenceGroupField); }
    QVariant subcategoryValue() const { return value(SubcategoryField); }
    // Passed on unconverted: a 64-bit integer when set, null when absent.
    QVariant pixelWidthValue() const { return value(PixelWidthField); }
    QVariant pixelHeightValue() const { return value(PixelHeightField); }
    QVariant reviewedAtValue() const { return dateValue(ReviewedAtField); }
    QVariant deleteAfterValue() const { return dateValue(DeleteAfterField); }
    QVariant routingIdempotencyKeyValue() const { return value(RoutingIdempotencyKeyField); }
    QVariant routingTargetCapsuleIDValue() const { return uuidValue(RoutingTargetCapsuleIDField); }
    QVariant analysisFailureValue() const { return value(AnalysisFailureField); }
    QVariant ocrCutValue() const { return value(OcrCutField); }
    QObject *bucketObject() const;

    // Each reads value(f) and maps a null QVariant to std::nullopt. f must be a Field whose stored
    // type matches the converter.
    std::optional<QUuid> optionalUuid(int f) const;
    std::optional<QString> optionalString(int f) const;
    std::optional<qint64> optionalInt(int f) const;
    std::optional<Date> optionalDate(int f) const;
    QVariant uuidValue(int f) const;
    QVariant dateValue(int f) const;
    template<class T>
    void setOptional(int f, const std::optional<T> &v)
    {
        // Writes *v wrapped by QVariant::fromValue, or a null QVariant for std::nullopt, which the
        // optional readers and the view properties both treat as absent. Dates go through
        // setOptionalDate instead, so they are stored as seconds rather than as a Date value.
        setValue(f, v ? QVariant::fromValue(*v) : QVariant());
    }
    void setOptionalDate(int f, const std::optional<Date> &v) { setValue(f, v ? QVariant(v->secondsSinceReferenceDate) : QVariant()); }
};

} // namespace brisolt
