-- YST export fixture (loaded on top of the empty POS schema). Business day 2024/01/31, closed; punch cards of
-- 2024/01/30 (the day before) and one of the day itself.
--
--   2401310001  01  11:30  cash 300, pay type 1 200, pay type 2 (not defined) 100, the rest 50 under pay type 5;
--                          a PT voucher of -100, a discount item, a check discount with a coded remark; a
--                          five-character item name, an item without code of type NT, an item line of -50;
--                          member with a mark
--   2401310002  02  23:10  voided: its payments, "X", no discount lines; voided invoice
--   2401310003  01  02:00  no invoice: cashier from the check cut to 8 bytes; pay type 4 -20; discount with an
--                          uncoded remark
--   2401310004  03  12:30
--   2401310005  01  22:00  no customers counted
--   2401300006          a check of the day before

INSERT INTO xxCODE (CodeType, Code, Dscp, ProgCode) VALUES
    ('PAYTYPE',  '1', '信用卡', 'C1'),
    ('PAYTYPE',  '5', '禮券',   'G5'),
    ('Discount', 'D1', 'VIP折扣', 'D010');

INSERT INTO CUST (CustNO, CustName, CustMark) VALUES ('M001', '王小明', 'A');

INSERT INTO PUNCHCARD (OPDate, GrpID, UserID, UserName, CardTime1, CardTime2, CardTime3, CardTime4, WorkHour, Remark) VALUES
    ('2024-01-30', 'G2', 'U002', 'A陳大文陳大文陳大文陳', '09:00', '13:00', '14:00', '18:30', 8.5, ''),
    ('2024-01-30', 'G1', 'U001', '林小美', '08:00', '12:00', '', '', 4, '早班'),
    ('2024-01-31', 'G1', 'U001', '林小美', '08:00', '17:00', '', '', 9, '');

INSERT INTO RPTTIMESET (ListNo, RptTimeName, TimeB, TimeE) VALUES
    (1, '早', '06:00', '11:59'),
    (2, '午', '12:00', '17:59'),
    (3, '晚', '18:00', '21:59'),
    (4, '宵夜', '22:00', '02:00');

INSERT INTO OCHECK (OPDate, CheckDate, CheckNo, BillTime, DelMark, OrderAmt, CheckAmt, Service, Discount, Tax,
                    CashAmt, PayType, PayAmt1, PayAmt2, PayAmt3, PayAmt4, VIPNo, ServID, UserID, POSID, CustTotal,
                    Remark, UpdDate) VALUES
    ('2024-01-31', '2024-01-31', '2401310001', '11:30', '', 700, 650, 50, 20, 30, 300, '5', 200, 100, 0, 0,
     'M001', 'S01', 'U01', '01', 3, 'VIP折扣', '2024-01-31 11:40:00'),
    ('2024-01-31', '2024-01-31', '2401310002', '23:10', 'X', 200, 200, 0, 0, 10, 200, '', 0, 0, 0, 0,
     '', 'S02', 'U02', '02', 1, '', '2024-01-31 23:15:00'),
    ('2024-01-31', '2024-01-31', '2401310003', '02:00', '', 80, 80, 0, 5, 0, 100, '', 0, 0, 0, -20,
     '', '', 'CASHIER_LONGNAME', '01', 0, '店長招待', '2024-01-31 02:05:00'),
    ('2024-01-31', '2024-01-31', '2401310004', '12:30', '', 120, 120, 0, 0, 0, 120, '', 0, 0, 0, 0,
     'NOBODY', '', 'U04', '03', 2, '', '2024-01-31 12:35:00'),
    ('2024-01-31', '2024-01-31', '2401310005', '22:00', '', 60, 60, 0, 0, 0, 60, '', 0, 0, 0, 0,
     '', '', 'U05', '01', 0, '', '2024-01-31 22:05:00'),
    ('2024-01-30', '2024-01-30', '2401300006', '11:00', '', 90, 90, 0, 0, 0, 90, '', 0, 0, 0, 0,
     '', '', 'U06', '01', 1, '', '2024-01-30 11:05:00');

INSERT INTO ORDERI (RefCheckNo, TypeNo, ItemCode, ItemName, ItemType, PriceType, Price, Qty, Amt, RefKPType) VALUES
    ('2401310001', 1, 'N001', '香辣牛肉麵', '', '1', 300, 2, 600, ''),
    ('2401310001', 2, '', '開瓶費', 'NT', '1', 100, 1, 100, ''),
    ('2401310001', 2, 'R001', '退杯', '', '1', 50, 1, -50, ''),
    ('2401310001', 2, 'X001', '------', '', '1', 0, 1, 0, ''),
    ('2401310001', 9, 'DS10', '折扣', '', '1', -30, 1, -30, ''),
    ('2401310001', 9, 'PT88', '商品券', '', '1', -100, 1, -100, ''),
    ('2401310002', 1, 'C001', '咖啡', '', '1', 200, 1, 200, ''),
    ('2401310003', 1, 'S001', '小菜', '', '1', 85, 1, 85, ''),
    ('2401310004', 1, 'C001', '咖啡', '', '1', 120, 1, 120, ''),
    ('2401310005', 1, 'T001', '紅茶', '', '1', 60, 1, 60, '');

INSERT INTO INVOICE (CheckNo, InvNo, BNo, InvAmt, DelMark, UserID, UpdDate) VALUES
    ('2401310001', 'AB00000001', '12345678', 550, '', 'INVU1', '2024-01-31 11:40:00'),
    ('2401310001', 'AB00000002', '', 100, '', '收銀員甲', '2024-01-31 11:41:00'),
    ('2401310002', 'AB00000003', '', 200, 'X', 'U02', '2024-01-31 23:20:00'),
    ('2401310004', 'AB00000004', '', 120, '', 'U04', '2024-01-31 12:35:00'),
    ('2401310005', 'AB00000005', '', 60, '', 'U05', '2024-01-31 22:05:00');
