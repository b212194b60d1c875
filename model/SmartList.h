#pragma once

#include "model/Record.h"

struct SmartRuleSet;

// A saved rule-based selection of shortcut items; its rule set is stored as JSON in rulesData.
class SmartList : public StoredObject {
public:
    enum Property { Uuid, Name, SymbolName, ColorHex, SortOrder, CreatedAt, RulesData, PropertyCount };

    // A new list holding the given rules (defined with the rule set).
    SmartList(const QString& name, const SmartRuleSet& rules);
    explicit SmartList(BackingData data);
    static const EntityDescription& entityDescription();

    QString uuid() const { return text(Uuid); }
    void setUuid(const QString& v) { setText(Uuid, v); }
    QString name() const { return text(Name); }
    void setName(const QString& v) { setText(Name, v); }
    QString symbolName() const { return text(SymbolName); }
    void setSymbolName(const QString& v) { setText(SymbolName, v); }
    QString colorHex() const { return text(ColorHex); }
    void setColorHex(const QString& v) { setText(ColorHex, v); }
    qint64 sortOrder() const { return integer(SortOrder); }
    void setSortOrder(qint64 v) { setInteger(SortOrder, v); }
    QDateTime createdAt() const { return date(CreatedAt); }
    void setCreatedAt(const QDateTime& v) { setValue(CreatedAt, v.toUTC()); }
    QByteArray rulesData() const { return value(RulesData).toByteArray(); }
    void setRulesData(const QByteArray& v) { setValue(RulesData, v); }
    // The decoded rule set (the default set when rulesData cannot be read) and its encoder.
    SmartRuleSet rules() const;
    void setRules(const SmartRuleSet& rules);

protected:
    // A new list with every field at its schema default; the rule-set initialiser builds on it.
    SmartList();
};
