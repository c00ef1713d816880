/*
 * Wraps the Firebird client API for attachments, transactions and DSQL statements. TIBDatabase
 * owns an attachment handle and creates one default TIBTransaction on demand. A TIBQuery prepares
 * and runs its statement in that transaction, starting it on first use and leaving it open for the
 * caller to commit. Each query's Impl holds the statement handle and an input and an output
 * XSQLDA, whose data and null-indicator pointers point into Slot buffers the Impl owns. Those
 * slots must therefore stay in place from describe until the values are executed or read. Text
 * goes to and from the server as CP1250, unless a parameter is given as raw bytes.
 */
#include "platform/firebird/IBDatabase.h"

#include "platform/TextCodec.h"
#include "platform/firebird/IBParamBuffer.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

namespace {

// Clearing bit 0 compares types regardless of nullability; for example 497 (SQL_LONG | 1) becomes
// 496 (SQL_LONG).
constexpr short kSqlTypeMask = ~short(1);  // the low bit of sqltype is "nullable"
// isc_dsql_fetch returns 100 when no row is left, which is an end marker and not an error.
constexpr ISC_STATUS kFetchEnd = 100;

// Because it is [[noreturn]], the type switches and Column can end with a call to it and no return
// statement after.
[[noreturn]] void Fail(const QString& message)
{
    throw EIBError(message, 0);
}

// The DPB shared by attaching and creating: login, character set, dialect, timeout.
ib::ParamBuffer MakeDpb(const TIBDatabase& db)
{
    // Every parameter line is checked before anything is added, so a misspelt name throws instead
    // of being ignored. Lines with an empty name, such as blank lines, are skipped.
    ib::ParamBuffer dpb({isc_dpb_version1});
    for (const QString& line : db.Params) {
        const QString name = line.section(QLatin1Char('='), 0, 0).trimmed().toLower();
        if (name.isEmpty())
            continue;
        static const QStringList known = {QStringLiteral("user_name"), QStringLiteral("password"),
                                          QStringLiteral("lc_ctype"), QStringLiteral("role_name")};
        if (!known.contains(name))
            Fail(QStringLiteral("Unknown connection parameter: %1").arg(name));
    }
    if (auto user = ib::ParamValue(db.Params, QStringLiteral("user_name")))
        dpb.AddString1(isc_dpb_user_name, EncodeCp1250(*user));
    if (auto password = ib::ParamValue(db.Params, QStringLiteral("password")))
        dpb.AddString1(isc_dpb_password, EncodeCp1250(*password));
    if (auto role = ib::ParamValue(db.Params, QStringLiteral("role_name")))
        dpb.AddString1(isc_dpb_sql_role_name, EncodeCp1250(*role));
    // Without lc_ctype the connection uses WIN1250, which matches the CP1250 encoding applied to
    // all text in this file.
    const QString charset = ib::ParamValue(db.Params, QStringLiteral("lc_ctype")).value_or(QStringLiteral("WIN1250"));
    dpb.AddString1(isc_dpb_lc_ctype, charset.toLatin1());
    dpb.AddInt1(isc_dpb_sql_dialect, static_cast<std::uint32_t>(db.SQLDialect));
    if (db.ConnectTimeoutSeconds > 0)
        dpb.AddInt1(isc_dpb_connect_timeout, static_cast<std::uint32_t>(db.ConnectTimeoutSeconds));
    // The tag is given with an empty value and marks the path bytes as UTF-8.
    dpb.AddString1(isc_dpb_utf8_filename, {});
    return dpb;
}

// An XSQLDA with room for n columns, in storage aligned for it.
class SqlDa {
public:
    explicit SqlDa(short n = 1) { Resize(n); }
    // XSQLDA declares one XSQLVAR, so room for n variables is the header plus n-1 more; for
    // example, 3 columns take sizeof(XSQLDA) + 2 * sizeof(XSQLVAR). At least one variable is
    // always reserved.
    void Resize(short n)
    {
        const short count = std::max<short>(n, 1);
        const std::size_t bytes = sizeof(XSQLDA) + static_cast<std::size_t>(count - 1) * sizeof(XSQLVAR);
        // The size is rounded up to whole max_align_t units, so the cast to XSQLDA is suitably
        // aligned; the assign also replaces any earlier contents.
        m_storage.assign((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t), std::max_align_t{});
        std::memset(m_storage.data(), 0, bytes);
        Get()->version = SQLDA_VERSION1;
        // sqln is the room available; sqld, which Count reads, is what the describe calls fill in.
        Get()->sqln = count;
    }
    XSQLDA* Get() { return reinterpret_cast<XSQLDA*>(m_storage.data()); }
    const XSQLDA* Get() const { return reinterpret_cast<const XSQLDA*>(m_storage.data()); }
    short Count() const { return Get()->sqld; }
    XSQLVAR& Var(short i) { return Get()->sqlvar[i]; }
    const XSQLVAR& Var(short i) const { return Get()->sqlvar[i]; }

private:
    std::vector<std::max_align_t> m_storage;
};

// Storage for one value: data and its null indicator.
struct Slot {
    std::vector<std::max_align_t> data;
    short indicator = 0;

    // Reserves at least one aligned unit, zero-filled, and returns its address for sqldata.
    // Calling it again frees the old buffer, so pointers handed out earlier become invalid.
    char* Allocate(std::size_t bytes)
    {
        data.assign(std::max<std::size_t>(1, (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)),
                    std::max_align_t{});
        return reinterpret_cast<char*>(data.data());
    }
};

QString DecodeText(const char* bytes, qsizetype length)
{
    return DecodeCp1250(QByteArray(bytes, length));
}

// SQL_FLOAT holds a 4-byte float; every other type passed here is read as an 8-byte double. memcpy
// copies the bytes into a properly typed variable.
double FloatValue(const XSQLVAR& var)
{
    if ((var.sqltype & kSqlTypeMask) == SQL_FLOAT) {
        float n;
        std::memcpy(&n, var.sqldata, sizeof n);
        return static_cast<double>(n);
    }
    double n;
    std::memcpy(&n, var.sqldata, sizeof n);
    return n;
}

// Computes 10 to a non-negative exponent by repeated multiplication: 0 gives 1 and 2 gives 100.
// Used for NUMERIC scales, where scale -2 divides by 100.
qint64 Pow10(int exponent)
{
    qint64 result = 1;
    for (int i = 0; i < exponent; ++i)
        result *= 10;
    return result;
}

}  // namespace

// ---------------------------------------------------------------- TIBDatabase

TIBDatabase::TIBDatabase() = default;

TIBDatabase::~TIBDatabase()
{
    try {
        Close();
    } catch (const std::exception&) {
        // A destructor cannot report; the handle is released by Close either way.
    }
}

void TIBDatabase::Open()
{
    // Opening an attached object again does nothing. m_handle is set only after CheckStatus
    // passes, so a failed attach leaves the object disconnected.
    if (Connected())
        return;
    const ib::ParamBuffer dpb = MakeDpb(*this);
    const QByteArray path = ib::PathBytes(DatabaseName);
    ISC_STATUS_ARRAY status{};
    isc_db_handle handle = 0;
    isc_attach_database(status, static_cast<short>(path.size()), path.constData(), &handle, dpb.ShortLength(),
                        dpb.Data());
    CheckStatus(status);
    m_handle = handle;
}

// Creates and attaches in one call, using the login DPB plus the page size and WIN1250 as the
// default character set. An open object is refused so that its current handle is not overwritten.
void TIBDatabase::CreateDatabase()
{
    if (Connected())
        Fail(QStringLiteral("Database is open: %1").arg(DatabaseName));
    ib::ParamBuffer dpb = MakeDpb(*this);
    dpb.AddInt1(isc_dpb_page_size, static_cast<std::uint32_t>(PageSize));
    dpb.AddString1(isc_dpb_set_db_charset, QByteArrayLiteral("WIN1250"));
    const QByteArray path = ib::PathBytes(DatabaseName);
    ISC_STATUS_ARRAY status{};
    isc_db_handle handle = 0;
    isc_create_database(status, static_cast<short>(path.size()), path.constData(), &handle, dpb.ShortLength(),
                        dpb.Data(), 0);
    CheckStatus(status);
    m_handle = handle;
}

// An open default transaction is committed first; if the commit fails, it is rolled back. The
// detach and the clearing of the handle happen either way. A commit error is rethrown after the
// detach and takes precedence, so a detach error is reported only when the commit succeeded.
void TIBDatabase::Close()
{
    if (!Connected())
        return;
    std::optional<EIBError> commitError;
    if (m_transaction && m_transaction->InTransaction()) {
        try {
            m_transaction->Commit();
        } catch (const EIBError& error) {
            commitError = error;
            try {
                m_transaction->Rollback();
            } catch (const EIBError&) {
                // Detaching below ends the transaction anyway.
            }
        }
    }
    ISC_STATUS_ARRAY status{};
    isc_detach_database(status, &m_handle);
    // A broken connection cannot be detached cleanly; it is gone all the same.
    m_handle = 0;
    if (commitError)
        throw *commitError;
    CheckStatus(status);
}

bool TIBDatabase::Connected() const
{
    return m_handle != 0;
}

// Created on first use and kept for the database's lifetime; every TIBQuery on this database
// executes in it.
TIBTransaction& TIBDatabase::DefaultTransaction()
{
    if (!m_transaction)
        m_transaction = std::make_unique<TIBTransaction>(*this);
    return *m_transaction;
}

QStringList TIBDatabase::GetTableNames()
{
    TIBTransaction& transaction = DefaultTransaction();
    // If no transaction was active, the query below starts one and it is committed here; otherwise
    // the caller's transaction is left open.
    const bool ownTransaction = !transaction.InTransaction();
    QStringList names;
    {
        // The block scope makes the query free its statement before the commit.
        TIBQuery query(*this);
        // Relation types: 0 persistent, 2 external; views, virtual (monitoring) and
        // global temporary tables are left out.
        query.SQL = QStringLiteral(
            "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS "
            "WHERE RDB$VIEW_BLR IS NULL AND (RDB$SYSTEM_FLAG IS NULL OR RDB$SYSTEM_FLAG = 0) "
            "AND (RDB$RELATION_TYPE IS NULL OR RDB$RELATION_TYPE IN (0, 2))");
        query.Open();
        for (; !query.Eof(); query.Next())
            names << query.FieldAsString(QStringLiteral("RDB$RELATION_NAME")).trimmed();
    }
    if (ownTransaction)
        transaction.Commit();
    // The sort is case-insensitive and independent of the order in which the server returned the
    // rows.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

// Returns the handle's address, as the API functions take it by pointer to fill in or clear.
isc_db_handle* TIBDatabase::Handle()
{
    return &m_handle;
}

// ---------------------------------------------------------------- TIBTransaction

TIBTransaction::TIBTransaction(TIBDatabase& database) : m_database(database) {}

TIBTransaction::~TIBTransaction()
{
    // An active transaction is rolled back on destruction; its status is ignored, as a destructor
    // cannot report it.
    if (!InTransaction())
        return;
    ISC_STATUS_ARRAY status{};
    isc_rollback_transaction(status, &m_handle);
    m_handle = 0;
}

void TIBTransaction::StartTransaction()
{
    if (InTransaction())
        Fail(QStringLiteral("Transaction is already active"));
    if (!m_database.Connected())
        Fail(QStringLiteral("Database not open"));
    // Read-write, read committed with record versions, and waiting on lock conflicts instead of
    // failing at once.
    static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                               isc_tpb_wait};
    ISC_STATUS_ARRAY status{};
    // A transaction over one database: the count 1 and the address of that database's handle.
    isc_start_transaction(status, &m_handle, 1, m_database.Handle(), static_cast<unsigned short>(sizeof(tpb)), tpb);
    CheckStatus(status);
}

void TIBTransaction::Commit()
{
    if (!InTransaction())
        Fail(QStringLiteral("Transaction is not active"));
    ISC_STATUS_ARRAY status{};
    isc_commit_transaction(status, &m_handle);
    CheckStatus(status);
    // The handle is cleared only on success, so after a failed commit the transaction still counts
    // as active and can be rolled back, as Close does.
    m_handle = 0;
}

void TIBTransaction::Rollback()
{
    if (!InTransaction())
        Fail(QStringLiteral("Transaction is not active"));
    ISC_STATUS_ARRAY status{};
    isc_rollback_transaction(status, &m_handle);
    CheckStatus(status);
    m_handle = 0;
}

bool TIBTransaction::InTransaction() const
{
    return m_handle != 0;
}

isc_tr_handle* TIBTransaction::Handle()
{
    return &m_handle;
}

// ---------------------------------------------------------------- TIBQuery

struct TIBQuery::Impl {
    isc_stmt_handle statement = 0;
    SqlDa input;
    SqlDa output;
    std::vector<Slot> inputSlots;
    std::vector<Slot> outputSlots;
    bool active = false;
    bool eof = true;

    // Drops the statement and both slot sets. It runs before each new prepare, after errors and
    // from the destructor, so a statement never outlives its query.
    void Free()
    {
        if (statement != 0) {
            ISC_STATUS_ARRAY status{};
            // Fails harmlessly when the connection was closed under the statement.
            isc_dsql_free_statement(status, &statement, DSQL_drop);
            statement = 0;
        }
        active = false;
        eof = true;
        outputSlots.clear();
        inputSlots.clear();
    }

    void Prepare(TIBDatabase& db, const QString& sql, const QVariantList& params);
    void BindParams(const QVariantList& params);
    void DescribeOutput();
    void Fetch();
    const XSQLVAR& Column(const QString& name) const;
};

void TIBQuery::Impl::Prepare(TIBDatabase& db, const QString& sql, const QVariantList& params)
{
    if (!db.Connected())
        Fail(QStringLiteral("Database not open"));
    TIBTransaction& transaction = db.DefaultTransaction();
    // The default transaction is started if needed and stays open after the query.
    if (!transaction.InTransaction())
        transaction.StartTransaction();

    ISC_STATUS_ARRAY status{};
    isc_dsql_allocate_statement(status, db.Handle(), &statement);
    CheckStatus(status);
    const QByteArray text = EncodeCp1250(sql);
    // isc_dsql_prepare takes the length as an unsigned short, so SQL text longer than 65535 bytes
    // is refused.
    if (text.size() > std::numeric_limits<unsigned short>::max())
        Fail(QStringLiteral("SQL text too long"));
    const auto dialect = static_cast<unsigned short>(db.SQLDialect);
    isc_dsql_prepare(status, transaction.Handle(), &statement, static_cast<unsigned short>(text.size()),
                     text.constData(), dialect, nullptr);
    CheckStatus(status);

    // There is room for at least one variable even without parameters. describe_bind then sets
    // sqld to the statement's real parameter count, which must equal params.size().
    input.Resize(static_cast<short>(std::max<qsizetype>(params.size(), 1)));
    isc_dsql_describe_bind(status, &statement, SQLDA_VERSION1, input.Get());
    CheckStatus(status);
    if (input.Count() != params.size())
        Fail(QStringLiteral("The statement takes %1 parameters, %2 given").arg(input.Count()).arg(params.size()));
    BindParams(params);
}

// Each described input variable is retyped to suit its QVariant, and its sqldata and sqlind are
// pointed into inputSlots. The slots are sized once here and not resized afterwards, so the
// pointers stay valid through execute.
void TIBQuery::Impl::BindParams(const QVariantList& params)
{
    inputSlots.assign(static_cast<std::size_t>(params.size()), Slot{});
    for (short i = 0; i < input.Count(); ++i) {
        XSQLVAR& var = input.Var(i);
        Slot& slot = inputSlots[static_cast<std::size_t>(i)];
        const QVariant& value = params[i];
        const short described = static_cast<short>(var.sqltype & kSqlTypeMask);
        var.sqlind = &slot.indicator;
        if (value.isNull()) {
            // Any type will do for a NULL; the described one keeps the server content.
            var.sqltype = static_cast<short>(described | 1);
            // sqllen + 2 bytes also fit a 2-byte length prefix if the described type is VARYING.
            var.sqldata = slot.Allocate(static_cast<std::size_t>(var.sqllen) + 2);
            slot.indicator = -1;
            continue;
        }
        slot.indicator = 0;
        switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar: {
            // Every integral value and bool is sent as a BIGINT with scale 0; true becomes 1.
            var.sqltype = SQL_INT64 | 1;
            var.sqlscale = 0;
            var.sqllen = sizeof(ISC_INT64);
            var.sqldata = slot.Allocate(sizeof(ISC_INT64));
            const ISC_INT64 number = value.toLongLong();
            std::memcpy(var.sqldata, &number, sizeof number);
            break;
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            var.sqltype = SQL_DOUBLE | 1;
            var.sqlscale = 0;
            var.sqllen = sizeof(double);
            var.sqldata = slot.Allocate(sizeof(double));
            const double number = value.toDouble();
            std::memcpy(var.sqldata, &number, sizeof number);
            break;
        }
        case QMetaType::QDate:
        case QMetaType::QDateTime: {
            // Dialect 1 knows only the timestamp.
            const QDateTime stamp = value.typeId() == QMetaType::QDate ? value.toDate().startOfDay() : value.toDateTime();
            std::tm parts{};
            parts.tm_year = stamp.date().year() - 1900;
            parts.tm_mon = stamp.date().month() - 1;
            parts.tm_mday = stamp.date().day();
            parts.tm_hour = stamp.time().hour();
            parts.tm_min = stamp.time().minute();
            parts.tm_sec = stamp.time().second();
            var.sqltype = SQL_TIMESTAMP | 1;
            var.sqlscale = 0;
            var.sqllen = sizeof(ISC_TIMESTAMP);
            var.sqldata = slot.Allocate(sizeof(ISC_TIMESTAMP));
            isc_encode_timestamp(&parts, reinterpret_cast<ISC_TIMESTAMP*>(var.sqldata));
            break;
        }
        default: {
            // A QByteArray is sent as its raw bytes; anything else, strings included, is sent as
            // the CP1250 text of toString.
            const QByteArray bytes =
                value.typeId() == QMetaType::QByteArray ? value.toByteArray() : EncodeCp1250(value.toString());
            // sqllen is a short, so values longer than 32767 bytes are refused.
            if (bytes.size() > std::numeric_limits<short>::max())
                Fail(QStringLiteral("Parameter %1 too long").arg(i + 1));
            const bool textTarget = described == SQL_TEXT || described == SQL_VARYING;
            // The value is always sent as a fixed CHAR of exactly its own length, so it needs
            // neither padding nor a length prefix.
            var.sqltype = SQL_TEXT | 1;
            var.sqlscale = 0;
            // The character set of a text target, the connection's otherwise.
            if (!textTarget)
                var.sqlsubtype = 0;
            var.sqllen = static_cast<short>(bytes.size());
            var.sqldata = slot.Allocate(static_cast<std::size_t>(bytes.size()));
            std::memcpy(var.sqldata, bytes.constData(), static_cast<std::size_t>(bytes.size()));
            break;
        }
        }
    }
}

void TIBQuery::Impl::DescribeOutput()
{
    ISC_STATUS_ARRAY status{};
    // The first describe has room for one column. If sqld reports more, the storage is resized and
    // described again; for example, a 5-column SELECT yields sqld 5 against sqln 1, and the second
    // call fills all five.
    output.Resize(1);
    isc_dsql_describe(status, &statement, SQLDA_VERSION1, output.Get());
    CheckStatus(status);
    const short count = output.Count();
    if (count > output.Get()->sqln) {
        output.Resize(count);
        isc_dsql_describe(status, &statement, SQLDA_VERSION1, output.Get());
        CheckStatus(status);
    }
    outputSlots.assign(static_cast<std::size_t>(count), Slot{});
    for (short i = 0; i < count; ++i) {
        XSQLVAR& var = output.Var(i);
        Slot& slot = outputSlots[static_cast<std::size_t>(i)];
        const short type = static_cast<short>(var.sqltype & kSqlTypeMask);
        // VARYING data is a 2-byte length followed by up to sqllen text bytes, hence the extra 2.
        const std::size_t size = static_cast<std::size_t>(var.sqllen) + (type == SQL_VARYING ? 2 : 0);
        var.sqldata = slot.Allocate(size);
        var.sqlind = &slot.indicator;
        // Every column is marked nullable, so the indicator that the field readers check is always
        // written.
        var.sqltype = static_cast<short>(var.sqltype | 1);
    }
}

void TIBQuery::Impl::Fetch()
{
    ISC_STATUS_ARRAY status{};
    const ISC_STATUS result = isc_dsql_fetch(status, &statement, SQLDA_VERSION1, output.Get());
    // Result 100 sets eof; any other non-zero status throws from CheckStatus and leaves eof as it
    // was.
    if (result == kFetchEnd) {
        eof = true;
        return;
    }
    CheckStatus(status);
    eof = false;
}

// Finds the column by a linear, case-insensitive match of its alias against the CP1250 name. It
// throws when the query is closed, when there is no current row, or when no alias matches.
const XSQLVAR& TIBQuery::Impl::Column(const QString& name) const
{
    if (!active)
        Fail(QStringLiteral("Query is not open"));
    if (eof)
        Fail(QStringLiteral("No current row"));
    const QByteArray wanted = EncodeCp1250(name);
    for (short i = 0; i < output.Count(); ++i) {
        const XSQLVAR& var = output.Var(i);
        const QByteArray alias(var.aliasname, var.aliasname_length);
        if (alias.compare(wanted, Qt::CaseInsensitive) == 0)
            return var;
    }
    Fail(QStringLiteral("Field '%1' not found").arg(name));
}

TIBQuery::TIBQuery(TIBDatabase& database) : d(std::make_unique<Impl>()), m_database(database) {}

TIBQuery::~TIBQuery()
{
    d->Free();
}

void TIBQuery::ExecSQL()
{
    // Prepares, executes and frees in one go; the statement is freed on success and on failure,
    // and the transaction stays open. Without parameters input.Count() is 0, so no XSQLDA is
    // passed.
    Close();
    try {
        d->Prepare(m_database, SQL, Params);
        ISC_STATUS_ARRAY status{};
        isc_dsql_execute(status, m_database.DefaultTransaction().Handle(), &d->statement, SQLDA_VERSION1,
                         d->input.Count() > 0 ? d->input.Get() : nullptr);
        CheckStatus(status);
    } catch (...) {
        d->Free();
        throw;
    }
    d->Free();
}

void TIBQuery::Open()
{
    Close();
    try {
        d->Prepare(m_database, SQL, Params);
        d->DescribeOutput();
        ISC_STATUS_ARRAY status{};
        isc_dsql_execute(status, m_database.DefaultTransaction().Handle(), &d->statement, SQLDA_VERSION1,
                         d->input.Count() > 0 ? d->input.Get() : nullptr);
        CheckStatus(status);
        d->active = true;
        // The first row is fetched at once, so Eof is true right after Open for an empty result.
        // The statement stays allocated until Close, the next Open or destruction.
        d->Fetch();
    } catch (...) {
        d->Free();
        throw;
    }
}

bool TIBQuery::Eof() const
{
    // A closed query counts as at its end, so a loop on Eof stops.
    return !d->active || d->eof;
}

void TIBQuery::Next()
{
    // Past the end, or on a closed query, Next does nothing.
    if (Eof())
        return;
    d->Fetch();
}

void TIBQuery::Close()
{
    d->Free();
}

bool TIBQuery::Active() const
{
    return d->active;
}

bool TIBQuery::FieldIsNull(const QString& column) const
{
    const XSQLVAR& var = d->Column(column);
    // A negative indicator means the value is NULL.
    return var.sqlind != nullptr && *var.sqlind < 0;
}

qint64 TIBQuery::FieldAsInteger(const QString& column) const
{
    const XSQLVAR& var = d->Column(column);
    // A NULL value reads as 0.
    if (*var.sqlind < 0)
        return 0;
    const short type = static_cast<short>(var.sqltype & kSqlTypeMask);
    qint64 value = 0;
    switch (type) {
    case SQL_SHORT: {
        ISC_SHORT n;
        std::memcpy(&n, var.sqldata, sizeof n);
        value = n;
        break;
    }
    case SQL_LONG: {
        ISC_LONG n;
        std::memcpy(&n, var.sqldata, sizeof n);
        value = n;
        break;
    }
    case SQL_INT64: {
        ISC_INT64 n;
        std::memcpy(&n, var.sqldata, sizeof n);
        value = n;
        break;
    }
    case SQL_BOOLEAN:
        // Any non-zero byte counts as true, giving 1.
        return var.sqldata[0] != 0 ? 1 : 0;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        // Like scaled integers, truncated to the integer part.
        return static_cast<qint64>(std::trunc(FloatValue(var)));
    case SQL_TEXT:
    case SQL_VARYING: {
        bool ok = false;
        // The text is parsed after trimming, so ' 42 ' gives 42; anything that is not an integer
        // throws.
        const QString text = FieldAsString(column).trimmed();
        value = text.toLongLong(&ok);
        if (!ok)
            Fail(QStringLiteral("'%1' is not a valid integer value").arg(text));
        return value;
    }
    default:
        Fail(QStringLiteral("Field '%1' is not a number").arg(column));
    }
    // Scaled (NUMERIC/DECIMAL) values are truncated to their integer part.
    if (var.sqlscale < 0)
        value /= Pow10(-var.sqlscale);
    return value;
}

QString TIBQuery::FieldAsString(const QString& column) const
{
    const XSQLVAR& var = d->Column(column);
    // A NULL value reads as an empty string.
    if (*var.sqlind < 0)
        return {};
    const short type = static_cast<short>(var.sqltype & kSqlTypeMask);
    switch (type) {
    case SQL_TEXT:
        return DecodeText(var.sqldata, var.sqllen);
    case SQL_VARYING: {
        ISC_USHORT length;
        std::memcpy(&length, var.sqldata, sizeof length);
        // The stored length is capped at sqllen, so the read stays within the slot.
        return DecodeText(var.sqldata + 2, std::min<qsizetype>(length, var.sqllen));
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        qint64 raw = 0;
        if (type == SQL_SHORT) {
            ISC_SHORT n;
            std::memcpy(&n, var.sqldata, sizeof n);
            raw = n;
        } else if (type == SQL_LONG) {
            ISC_LONG n;
            std::memcpy(&n, var.sqldata, sizeof n);
            raw = n;
        } else {
            std::memcpy(&raw, var.sqldata, sizeof raw);
        }
        // For raw -12345 with scale -2, magnitude is 12345 and unit is 100, giving '-123.45'. For
        // raw 5 with scale -3, rightJustified pads the fraction to '005', giving '0.005'.
        if (var.sqlscale >= 0)
            return QString::number(raw);
        const int decimals = -var.sqlscale;
        const auto unit = static_cast<quint64>(Pow10(decimals));
        // Negating as unsigned gives the magnitude even for the smallest qint64.
        const quint64 magnitude = raw < 0 ? 0 - static_cast<quint64>(raw) : static_cast<quint64>(raw);
        const QString fraction = QString::number(magnitude % unit).rightJustified(decimals, QLatin1Char('0'));
        const QString sign = raw < 0 ? QStringLiteral("-") : QString();
        return sign + QString::number(magnitude / unit) + QLatin1Char('.') + fraction;
    }
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        // Dialect 1 keeps NUMERIC and DECIMAL of more than 9 digits as doubles with a
        // scale: those are shown with their decimals.
        if (var.sqlscale < 0)
            return QString::number(FloatValue(var), 'f', -var.sqlscale);
        // Uses 7 significant digits for a float and 15 for a double.
        return QString::number(FloatValue(var), 'g', type == SQL_FLOAT ? 7 : 15);
    case SQL_BOOLEAN:
        return var.sqldata[0] != 0 ? QStringLiteral("True") : QStringLiteral("False");
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME: {
        std::tm parts{};
        if (type == SQL_TIMESTAMP)
            isc_decode_timestamp(reinterpret_cast<const ISC_TIMESTAMP*>(var.sqldata), &parts);
        else if (type == SQL_TYPE_DATE)
            isc_decode_sql_date(reinterpret_cast<const ISC_DATE*>(var.sqldata), &parts);
        else
            isc_decode_sql_time(reinterpret_cast<const ISC_TIME*>(var.sqldata), &parts);
        const QDate date(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
        const QTime time(parts.tm_hour, parts.tm_min, parts.tm_sec);
        if (type == SQL_TYPE_DATE)
            return date.toString(Qt::ISODate);
        if (type == SQL_TYPE_TIME)
            return time.toString(Qt::ISODate);
        // A timestamp gives 'YYYY-MM-DD HH:MM:SS', without fractions of a second.
        return date.toString(Qt::ISODate) + QLatin1Char(' ') + time.toString(Qt::ISODate);
    }
    default:
        Fail(QStringLiteral("Field '%1' cannot be read as text").arg(column));
    }
}
