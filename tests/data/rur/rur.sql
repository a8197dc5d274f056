-- Mode RUR: business day 2024/03/01 closed, 2024/03/02 running (OPDATE). Store A01, terminal POS01.
--   240302-001 cash 1050, two item groups, a member number before letters.
--   240302-002 a discount of 100 over groups of 300 and 100, a credit card (Master), an invoice with a buyer's
--              tax number and a voided one.
--   240302-003 a voucher item (media "05"), a discount item ("D"), a gift voucher (pay type 2) with a card
--              number that still gets a card kind, pay type 3 missing from the codes, pay type 4 ("代用券").
--   240302-004 voided, with its voided invoice.
--   240302-005 still open (no BillTime): never transferred.
--   240301-001 the closed day: cash 210.

INSERT INTO xxPARAM (ParamID, ParamName, ParamValue, FileDate) VALUES
    ('OPDATE',  '營業日', '2024/03/02', '2024-01-01 08:00:00'),
    ('StoreID', '店代號', 'A01',        '2024-01-01 08:00:00');

-- The POS closed 2024/03/01.
INSERT INTO xxAPLOG (UserID, LoginWS, ProgID, ActionID, LogMsg, Remark, FileDate) VALUES
    ('MGR', 'WS01', 'RQ0209', '日結作業開始', '2024/03/01日結作業', '', '2024-03-01 22:10:00'),
    ('MGR', 'WS01', 'RQ0209', '日結作業完成', '營業日:2024/03/01',  '', '2024-03-01 22:12:00');

INSERT INTO xxCODE (CodeType, Code, Dscp, ProgCode, Remark, FileDate) VALUES
    ('PayType', '1', '信用卡', '03',   '', '2024-01-01 08:00:00'),
    ('PayType', '2', '禮券',   '11',   '', '2024-01-01 08:00:00'),
    ('PayType', '4', '代用券', '0064', '', '2024-01-01 08:00:00');

INSERT INTO MENUITEM (TypeNo, ItemNo, ItemName, ItemCode, Price1, Remark, FileDate) VALUES
    (1, 1, '珍珠奶茶', 'P001', 300, 'A1#P001', '2024-01-01 08:00:00'),
    (1, 2, '牛肉麵',   'P002', 450, 'B2#P002', '2024-01-01 08:00:00'),
    (2, 1, '炒飯',     'P003', 300, 'P003',    '2024-01-01 08:00:00'),
    (9, 1, '折價券',   '',     -50, '05',      '2024-01-01 08:00:00'),
    (9, 2, '員工折扣', '',     -30, 'D',       '2024-01-01 08:00:00'),
    (3, 1, '鍋貼',     'P009', 105, 'C3#P009', '2024-01-01 08:00:00');

INSERT INTO OCHECK (OPDate, CheckDate, CheckNo, BillTime, Discount, Tax, CheckAmt, CashAmt, PayAmt1, PayAmt2,
                    PayAmt3, PayAmt4, CustNO, VIPNo, UserID, POSID, DelMark, FileDate, UpdDate) VALUES
    (NULL, '2024-03-02', '240302-001', '10:05', 0, 50, 1050, 1050, 0, 0, 0, 0, '', '88123abc', 'U0123', 'POS01', '',
     '2024-03-02 10:05:00', NULL),
    (NULL, '2024-03-02', '240302-002', '11:30', 100, 14, 300, 0, 300, 0, 0, 0, '5123456789012345', '', 'U02',
     'POS01', '', '2024-03-02 11:30:00', '2024-03-02 11:31:00'),
    (NULL, '2024-03-02', '240302-003', '12:00', 0, 6, 120, 0, 0, 80, 20, 20, '4111', 'V9', 'U03', 'POS01', '',
     '2024-03-02 12:00:00', NULL),
    (NULL, '2024-03-02', '240302-004', '12:10', 0, 0, 0, 0, 0, 0, 0, 0, '', '', 'U01', 'POS01', 'X',
     '2024-03-02 12:10:00', '2024-03-02 12:20:00'),
    (NULL, '2024-03-02', '240302-005', '', 0, 0, 0, 0, 0, 0, 0, 0, '', '', 'U01', 'POS01', '',
     '2024-03-02 12:30:00', NULL),
    ('2024-03-01', '2024-03-01', '240301-001', '19:45', 0, 10, 210, 210, 0, 0, 0, 0, '', '', 'U01', 'POS01', '',
     '2024-03-01 19:45:00', NULL);

INSERT INTO ORDERI (TypeNo, ItemName, Price, Qty, Amt, RefCheckNo) VALUES
    (1, '珍珠奶茶', 300, 2, 600, '240302-001'),
    (1, '牛肉麵',   450, 1, 450, '240302-001'),
    (2, '炒飯',     300, 1, 300, '240302-002'),
    (4, '例湯',     100, 1, 100, '240302-002'),
    (1, '珍珠奶茶', 100, 1, 100, '240302-003'),
    (1, '珍珠奶茶', 100, 1, 100, '240302-003'),
    (9, '折價券',   -50, 1, -50, '240302-003'),
    (9, '員工折扣', -30, 1, -30, '240302-003'),
    (1, '牛肉麵',   450, 1, 450, '240302-004'),
    (1, '牛肉麵',   450, 1, 450, '240302-005'),
    (3, '鍋貼',     105, 2, 210, '240301-001');

INSERT INTO INVOICE (CheckNo, InvNo, InvAmt, BNo, DelMark) VALUES
    ('240302-001', 'AB00000001', 1050, '', ''),
    ('240302-002', 'AB00000003', 300, '', 'X'),
    ('240302-002', 'AB00000002', 300, '12345678', ''),
    ('240302-003', 'AB00000004', 120, '', ''),
    ('240302-004', 'AB00000005', 450, '', 'X'),
    ('240301-001', 'AA00000009', 210, '', '');
