// Table layouts of the two upload data file templates ("Entry.MDB" and "RQ3Proto.MDB").
#include "jet/JetDatabase.h"

namespace orl::jet {

namespace {

// Each helper fills a ColumnSpec in the order {name, type, size, flag, last field}. Only text
// takes a size from its caller; the other kinds pass size 0, and all of them leave the flag false
// and the last field 0.
ColumnSpec text(const char* n, int size) { return {n, ColType::Text, size, false, 0}; }
ColumnSpec money(const char* n) { return {n, ColType::Money, 0, false, 0}; }
ColumnSpec lng(const char* n) { return {n, ColType::Long, 0, false, 0}; }
ColumnSpec dbl(const char* n) { return {n, ColType::Double, 0, false, 0}; }
ColumnSpec date(const char* n) { return {n, ColType::DateTime, 0, false, 0}; }
// RNo is the only column built here with the flag set to true. Every table of rq3ProtoTemplate
// takes it as its first column.
ColumnSpec rowNo() { return {"RNo", ColType::Long, 0, true, 0}; }

} // namespace

// Head-office retail sales schema: one file per business day. Amounts are Currency (exact), sequence numbers
// Long, quantities and weights Double; codes are text sized for the values written into them.
std::vector<TableSpec> entryTemplate()
{
    // The order of this list is the order of the tables, and within each table the order of the
    // specs is the column order. PAY, INV and SALE_PROD repeat MACH_NO and SN from SALE_MASTER and
    // add a SEQ_NO of their own, but nothing here declares keys or indexes.
    return {
        {"SALE_MASTER",
         {text("STORE_NO", 5), text("MACH_NO", 3), lng("SN"), text("TX_TYPE", 1), text("D_DATE", 8),
          text("D_TIME", 6), text("CLASS_NO", 20), text("CASHIER_NO", 3), text("SALES_NO", 20), money("PROD_AMT"),
          money("SALES_TOL_M"), money("TAXHOLD_TOL_M"), money("TAXFREE_TOL_M"), money("TAX"), money("INV_TOL_M"),
          money("OVER_MONEY"), text("EMP_NO", 20), text("MEMBER_NO", 30), text("UNITE_NO", 20),
          text("VALID_FLAG", 1), text("SALE_DATE", 8), text("OSCILLATE_NO", 20), text("SALE_FLAG", 1)}},
        {"PAY",
         {text("MACH_NO", 3), lng("SN"), lng("SEQ_NO"), money("MEDIA_MONEY"), text("MEDIA_NO", 10),
          text("CARD_NO", 50), text("CARD_KIND", 10), text("MEMBER_ID", 30)}},
        {"INV",
         {text("MACH_NO", 3), lng("SN"), lng("SEQ_NO"), text("INV_RAIL", 2), text("INV_ID", 20),
          text("VOIDFLAG", 1)}},
        {"SALE_PROD",
         {text("MACH_NO", 3), lng("SN"), lng("SEQ_NO"), text("PROD_NO", 50), text("PROD_BARCODE", 50), text("TAX", 1),
          money("SALE_PRICE"), money("PROD_PRICE"), money("PROD_DISC_M"), dbl("QTY"), text("INWAY_NO", 20),
          text("INWAY_PRICE", 20), text("CLASS_NO", 50), money("ORG_PRICE"), text("WEIGHT_CD", 10), dbl("WEIGHT")}},
    };
}

// POS schema copy of the KORA mode: each table numbers its rows itself (AutoNumber RNo).
std::vector<TableSpec> rq3ProtoTemplate()
{
    // The list is built by pushes rather than in one braced list because OSHIFT, the last table,
    // is put together by loops below.
    std::vector<TableSpec> t;
    // Text sizes are maximum character counts written into the spec. Money columns hold exact
    // Currency amounts, and date columns hold DateTime values.
    t.push_back({"OCheck",
                 {rowNo(), date("OPDate"), date("CheckDate"), text("ShiftID", 20), text("ShiftName", 50),
                  text("CheckNo", 30), text("BillTime", 20), money("OrderAmt"), money("Service"), money("Discount"),
                  money("Tax"), money("CheckAmt"), money("CashAmt"), text("PayType", 20), money("RoomAmt"),
                  money("MiscAmt"), money("DeductAmt"), money("PayAmt1"), money("PayAmt2"), money("PayAmt3"),
                  money("PayAmt4"), text("CustNo", 50), text("VIPNo", 50), lng("CustTotal"), lng("CustCount01"),
                  lng("CustCount02"), lng("CustCount03"), lng("CustCount04"), text("ServID", 20), text("UserID", 20),
                  text("POSID", 20), text("DelMark", 10), text("StoreID", 20), text("Remark", 255), date("FileDate"),
                  date("UpdDate")}});
    t.push_back({"OrderH",
                 {rowNo(), date("OPDate"), text("OrderPID", 30), date("OrderDate"), lng("AreaNo"), lng("TblNo"),
                  text("TblName", 50), lng("TblSeq"), money("OrderAmt"), text("CheckNo", 30), text("BillTime", 20),
                  lng("CustTotal"), lng("CustCount01"), lng("CustCount02"), lng("CustCount03"), lng("CustCount04"),
                  text("ServID", 20), text("UserID", 20), text("Remark", 255), text("POSID", 20), text("StoreID", 20),
                  date("FileDate"), date("UpdDate")}});
    t.push_back({"OrderI",
                 {rowNo(), date("OPDate"), text("OrderPID", 30), date("OrderDate"), text("OrderTime", 20),
                  text("TblName", 50), lng("TblSeq"), lng("TypeNo"), lng("ListNo"), text("ItemName", 100),
                  text("ItemType", 20), money("Price"), dbl("Qty"), money("Amt"), text("PriceType", 20),
                  text("PriceCap", 50), text("KPort", 20), text("POSID", 20), text("DelMark", 10), text("KPMark", 20),
                  text("Remark", 255), text("ItemCode", 50), text("OrderUserID", 20), text("RefCheckNo", 30),
                  text("RefKPType", 20), text("ServType", 20), text("KSMark", 20), text("StoreID", 20),
                  date("UpdDate"), date("FileDate")}});
    t.push_back({"INVOICE",
                 {rowNo(), date("OPDate"), text("CheckNo", 30), text("InvMonth", 20), date("InvDate"),
                  text("InvType", 20), text("InvNo", 30), text("BNo", 20), money("SCharge"), money("InvAmt"),
                  text("DelMark", 10), text("UserID", 20), text("POSID", 20), text("StoreID", 20),
                  text("Remark", 255), text("CardType", 20), date("FileDate"), date("UpdDate")}});
    // OSHIFT starts with its nine fixed columns (RNo through InvNoE), then takes 51 Double totals,
    // then five trailing columns, 65 in all. The order of the pushes is the column order.
    TableSpec shift{"OSHIFT",
                    {rowNo(), date("OPDate"), text("ShiftID", 20), text("ShiftName", 50), text("UserID", 20),
                     text("TimeB", 20), text("TimeE", 20), text("InvNoB", 30), text("InvNoE", 30)}};
    // Every name in this list becomes a Double column, including counts such as InvCount and
    // U_TxnCount, so those counts are stored as floating values.
    for (const char* n :
         {"U_CashAmt", "U_CardAmt", "U_CardTxnCount", "U_T100", "U_T200", "U_T210", "U_S01", "U_S02", "U_S03",
          "U_F100", "U_F50", "U_AddCashAmt", "U_AddCardAmt", "U_AddCount", "U_TxnAmt", "U_TxnCount", "InvAmt",
          "InvCount", "InvDelCount", "UCardAmt", "CheckAmt", "CashAmt", "PayAmt1", "PayAmt2", "PayAmt3", "PayAmt4",
          "T100", "T200", "T210", "S01", "S02", "S03", "F100", "F50", "ShiftCash", "ExpCash", "SendCash", "Reward",
          "InvItemQty", "InvDelItemQty", "PayType1Count", "CustTotal", "CustPrice", "PayType2Count", "ServiceCount",
          "ServiceAmt", "Discount", "DiscountAmt", "SaveAnt", "TAX", "InvDelAmt"})
        shift.columns.push_back(dbl(n));
    // The five trailing columns are appended after all the totals, so they are the last columns of
    // OSHIFT.
    for (auto c : {text("POSID", 20), text("Remark", 255), text("StoreID", 20), date("FileDate"), date("UpdDate")})
        shift.columns.push_back(c);
    // The vector stores its own copy of shift, which is complete by this point.
    t.push_back(shift);
    return t;
}

} // namespace orl::jet
