-- Mode KORA: business day 2024/03/02 running; CustApp SVCSE (shifts are copied too).
--   K-001 open, billed, two order lines with Chinese names, a voided one among them, an invoice.
--   K-002 open, billed, paid by card, two invoices (one voided).
--   K-003 open, not billed yet (no BillTime): never copied.
--   K-000 closed on 2024/03/01 (OPDate set): never copied.
INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, FileDate) VALUES
    ('OPDATE',  '營業日',   '2024/03/02', '2024-01-01 08:00:00'),
    ('CustApp', '客戶程式', 'SVCSE',      '2024-01-01 08:00:00');

INSERT INTO OCHECK (OPDate, CheckDate, ShiftID, ShiftName, CheckNo, BillTime, OrderAmt, Service, Discount, Tax,
                    CheckAmt, CashAmt, PayType, PayAmt1, CustNO, VIPNo, CustTotal, ServID, UserID, POSID, DelMark,
                    StoreID, Remark, FileDate, UpdDate) VALUES
    (NULL, '2024-03-02 10:05:00', '1', '早班', 'K-001', '10:05', 330, 30, 0, 16, 330, 330, '', 0, '', 'V1', 2, 'S1',
     'U01', 'POS01', '', 'A01', '靠窗', '2024-03-02 10:05:00', NULL),
    (NULL, '2024-03-02 11:30:00', '1', '早班', 'K-002', '11:30', 215.5, 0, 10, 10, 205.5, 0, '1', 205.5,
     '4111111111111111', '', 1, 'S1', 'U02', 'POS01', '', 'A01', '', '2024-03-02 11:30:00', '2024-03-02 11:31:00'),
    (NULL, '2024-03-02 11:50:00', '1', '早班', 'K-003', '', 100, 0, 0, 5, 100, 0, '', 0, '', '', 1, 'S1', 'U02',
     'POS01', '', 'A01', '', '2024-03-02 11:50:00', NULL),
    ('2024-03-01', '2024-03-01 19:00:00', '2', '晚班', 'K-000', '19:00', 80, 0, 0, 4, 80, 80, '', 0, '', '', 1,
     'S2', 'U01', 'POS01', '', 'A01', '', '2024-03-01 19:00:00', NULL);

INSERT INTO ORDERH (OPDate, OrderPID, OrderDate, AreaNo, TblNo, TblName, TblSeq, OrderAmt, CheckNo, BillTime,
                    CustTotal, ServID, UserID, Remark, POSID, StoreID, FileDate) VALUES
    (NULL, 'P1', '2024-03-02 10:00:00', 1, 5, 'A5', 1, 330, 'K-001', '10:05', 2, 'S1', 'U01', '', 'POS01', 'A01',
     '2024-03-02 10:00:00'),
    (NULL, 'P2', '2024-03-02 11:20:00', 1, 6, 'A6', 1, 215.5, 'K-002', '11:30', 1, 'S1', 'U02', '', 'POS01', 'A01',
     '2024-03-02 11:20:00'),
    ('2024-03-01', 'P0', '2024-03-01 18:50:00', 1, 1, 'A1', 1, 80, 'K-000', '19:00', 1, 'S2', 'U01', '', 'POS01',
     'A01', '2024-03-01 18:50:00');

INSERT INTO ORDERI (OPDate, OrderPID, OrderDate, OrderTime, TblName, TblSeq, TypeNo, ListNo, ItemName, ItemType,
                    Price, Qty, Amt, KPort, POSID, DelMark, Remark, ItemCode, OrderUserID, RefCheckNo, StoreID,
                    FileDate) VALUES
    (NULL, 'P1', '2024-03-02 10:00:00', '10:00', 'A5', 1, 1, 1, '珍珠奶茶', 'A', 150, 2, 300, 'K1', 'POS01', '',
     '少冰', 'P001', 'U01', 'K-001', 'A01', '2024-03-02 10:00:00'),
    (NULL, 'P1', '2024-03-02 10:01:00', '10:01', 'A5', 1, 2, 2, '牛肉麵', 'A', 180, 1, 180, 'K1', 'POS01', 'X',
     '', 'P002', 'U01', 'K-001', 'A01', '2024-03-02 10:01:00'),
    (NULL, 'P2', '2024-03-02 11:20:00', '11:20', 'A6', 1, 3, 1, '鍋貼', 'A', 21.5, 10, 215.5, 'K2', 'POS01', '',
     '', 'P009', 'U02', 'K-002', 'A01', '2024-03-02 11:20:00'),
    ('2024-03-01', 'P0', '2024-03-01 18:50:00', '18:50', 'A1', 1, 1, 1, '紅茶', 'A', 80, 1, 80, 'K1', 'POS01', '',
     '', 'P003', 'U01', 'K-000', 'A01', '2024-03-01 18:50:00');

INSERT INTO INVOICE (OPDate, CheckNo, InvMonth, InvDate, InvType, InvNo, BNo, SCharge, InvAmt, DelMark, UserID,
                     POSID, StoreID, Remark, CardType, FileDate) VALUES
    (NULL, 'K-001', '11303', '2024-03-02 10:05:00', '2', 'AB00000001', '', 30, 330, '', 'U01', 'POS01', 'A01', '',
     '', '2024-03-02 10:05:00'),
    (NULL, 'K-002', '11303', '2024-03-02 11:30:00', '3', 'AB00000002', '12345678', 0, 205.5, 'X', 'U02', 'POS01',
     'A01', '', 'VISA', '2024-03-02 11:30:00'),
    (NULL, 'K-002', '11303', '2024-03-02 11:31:00', '3', 'AB00000003', '12345678', 0, 205.5, '', 'U02', 'POS01',
     'A01', '', 'VISA', '2024-03-02 11:31:00'),
    ('2024-03-01', 'K-000', '11303', '2024-03-01 19:00:00', '2', 'AA00000009', '', 0, 80, '', 'U01', 'POS01',
     'A01', '', '', '2024-03-01 19:00:00');

-- Shifts: the morning shift of the running day is in the window; yesterday's evening shift is not.
INSERT INTO OSHIFT (OPDate, ShiftID, ShiftName, UserID, TimeB, TimeE, InvNoB, InvNoE, U_CashAmt, CheckAmt, CashAmt,
                    PayAmt1, InvCount, TAX, POSID, Remark, StoreID, FileDate, UpdDate) VALUES
    ('2024-03-02', '1', '早班', 'U01', '08:00:00', '', 'AB00000001', 'AB00000003', 330, 535.5, 330, 205.5, 3, 26,
     'POS01', '交班', 'A01', '2024-03-02 08:00:00', '2024-03-02 11:40:00'),
    ('2024-03-01', '2', '晚班', 'U01', '17:00:00', '22:00:00', 'AA00000009', 'AA00000009', 80, 80, 80, 0, 1, 4,
     'POS01', '', 'A01', '2024-03-01 17:00:00', '2024-03-01 22:00:00');
