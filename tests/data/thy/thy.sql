-- THY export fixture (loaded on top of the empty POS schema). Business day 2024/01/31, closed.
--
--   2401310001  bill time 09:05, two orders (3 + 2 guests), cash 600 + VISA card 500 (invoice without brand),
--               discount 50, service 100; items: one skipped "------", one skipped free "DO", a menu lookup
--               (白飯), a negative price with kitchen K1 (203), an unknown kitchen type, a dish without a
--               product number, one without kitchen type and not on the menu
--   2401310002  no order, bill time of 8 characters (cut to 6), gift voucher 110 + undefined pay type 3 100,
--               service 10.5
--   2401310003  voided (X), 2401310004 without a mark (NULL): not listed; their invoices are
--   2401310006  a refund of -105 in cash, negative item without kitchen type
--   2401300009  another day

INSERT INTO xxCODE (CodeType, Code, Dscp, ProgCode) VALUES
    ('PayType', '1', '信用卡', '31'),
    ('PayType', '2', '禮券', '40'),
    ('KPTYPE', 'K1', '熱炒', '101'),
    ('KPTYPE', 'B', '飲料', ''),
    ('CARDTYPE', 'VISA', 'VISA', 'V1');

INSERT INTO MENUITEM (TypeNo, ItemName, ItemCode) VALUES
    (1, '白飯', 'R01'),
    (1, '湯', '');

INSERT INTO OCHECK (OPDate, CheckDate, CheckNo, BillTime, ShiftID, UserID, VIPNo, DelMark, CheckAmt, Service,
                    Tax, Discount, CashAmt, PayType, PayAmt1, PayAmt2, PayAmt3, PayAmt4, POSID) VALUES
    ('2024-01-31', '2024-01-31', '2401310001', '09:05', '1', 'CASHIER01', 'V001', '', 1100, 100, 0, 50, 600, 'X',
     500, 0, 0, 0, '01'),
    ('2024-01-31', '2024-01-31', '2401310002', '12345678', '02', 'U2', '', '', 210, 10.5, 10, 0, 0, 'X',
     0, 110, 100, 0, '02'),
    ('2024-01-31', '2024-01-31', '2401310003', '13:00', '1', 'U3', '', 'X', 100, 0, 0, 0, 100, '',
     0, 0, 0, 0, '01'),
    ('2024-01-31', '2024-01-31', '2401310004', '14:00', '1', 'U4', '', NULL, 80, 0, 0, 0, 80, '',
     0, 0, 0, 0, '01'),
    ('2024-01-31', '2024-01-31', '2401310006', '18:30:15', '', 'U6', '', '', -105, 0, 0, 0, -105, '',
     0, 0, 0, 0, '03'),
    ('2024-01-30', '2024-01-30', '2401300009', '20:00', '1', 'U9', '', '', 70, 0, 0, 0, 70, '',
     0, 0, 0, 0, '01');

INSERT INTO ORDERH (CheckNo, TblName, CustTotal, UserID, FileDate) VALUES
    ('2401310001', 'A1', 3, 'WAITER007', '2024-01-31 08:50:30'),
    ('2401310001', 'A2', 2, 'OTHER', '2024-01-31 08:55:00');

INSERT INTO ORDERI (RefCheckNo, ItemCode, ItemName, Price, Qty, Amt, RefKPType, FileDate) VALUES
    ('2401310001', 'K001', '牛肉麵', 300, 2, 600, 'K1', '2024-01-31 08:51:00'),
    ('2401310001', '', '------', 0, 1, 0, '', '2024-01-31 08:51:00'),
    ('2401310001', 'F01', '招待', 0, 1, 0, 'DO', '2024-01-31 08:51:00'),
    ('2401310001', '', '白飯', 20, 1, 20, 'B', '2024-01-31 08:51:00'),
    ('2401310001', 'DS', '折扣', -30, 1, -30, 'K1', '2024-01-31 08:51:00'),
    ('2401310001', 'S', '湯', 50, 1, 50, 'Z9', '2024-01-31 08:51:00'),
    ('2401310001', '', '小菜', 40, 1, 40, '', '2024-01-31 08:51:00'),
    ('2401310002', 'C01', '咖啡', 100, 2, 200, 'K1', '2024-01-31 12:00:00'),
    ('2401310006', 'RT01', '退貨', -105, 1, -105, '', '2024-01-31 18:30:00');

INSERT INTO INVOICE (OPDate, InvDate, CheckNo, InvNo, BNo, InvAmt, DelMark, Remark, CardType) VALUES
    ('2024-01-31', '2024-01-31', '2401310001', 'AB00000001', '', 1100, '', 'C/N:4111111111111111', ''),
    ('2024-01-31', '2024-01-31', '2401310002', 'AB00000002', '12345678', 210, '', 'ok', ''),
    ('2024-01-31', '2024-01-31', '2401310003', 'AB00000003', '', 100, 'X', '', ''),
    ('2024-01-31', '2024-01-31', '2401310006', 'AB00000004', '', -105, '', 'c/n:1234', ''),
    ('2024-01-30', '2024-01-30', '2401300009', 'AB00000009', '', 70, '', '', '');
